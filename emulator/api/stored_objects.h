// Entry-point bodies shared by every stored object (images, point maps and the per-pixel maps).
#pragma once

#include <memory>
#include <mutex>

#include "core/call.h"
#include "core/handles.h"
#include "store/store.h"
#include "QOB/QOB.h"

namespace qobemu {

template <class T, class Handle>
bool is_valid(const char* operation, HandleTable<T>& table, const Handle& handle) {
    // A query that cannot fail: it keeps the reason the object was not made.
    Call call(operation, Call::kKeepsError);
    return call.result(table.find(value_of(handle)) != nullptr);
}

// The object's current size, or 0 x 0 with the error set for a handle that names nothing.
template <class T, class Handle>
QOB::Size size_of(const char* operation, HandleTable<T>& table, const Handle& handle,
                  const char* noun) {
    Call call(operation);
    auto object = live_object(operation, table, handle, noun);
    if (!object) return QOB::Size();
    std::lock_guard<std::mutex> lock(object->mutex);
    return object->size;
}

}  // namespace qobemu
