// Handle values and the tables that map them to emulator objects.
//
// Word 0 of a handle is the slot index + 1, word 1 the slot's generation. Removing an object
// bumps its slot's generation, so an old handle never names a later object in the same slot.
// Free slots wait in a queue: a slot removed with retire joins its end and is reused last, any
// other removed slot is reused first. Memory stays bounded by the most objects alive at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "QOB/QOB.h"

namespace qobemu {

template <class Handle>
QOB::HandleValue value_of(const Handle& handle) {
    static_assert(sizeof(Handle) == sizeof(QOB::HandleValue), "handles are two words");
    static_assert(std::is_trivially_copyable<Handle>::value, "handles copy word for word");
    QOB::HandleValue value;
    std::memcpy(static_cast<void*>(&value), &handle, sizeof value);
    return value;
}

template <class Handle>
Handle handle_from(const QOB::HandleValue& value) {
    Handle handle;
    std::memcpy(static_cast<void*>(&handle), &value, sizeof value);
    return handle;
}

template <class Handle>
void assign_handle(Handle& handle, const QOB::HandleValue& value) {
    std::memcpy(static_cast<void*>(&handle), &value, sizeof value);
}

template <class T>
class HandleTable {
public:
    QOB::HandleValue add(std::shared_ptr<T> object) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.front();
            free_.pop_front();
        } else {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot& slot = slots_[index];
        slot.object = std::move(object);
        QOB::HandleValue value;
        value.word[0] = index + 1;
        value.word[1] = slot.generation;
        return value;
    }

    std::shared_ptr<T> find(const QOB::HandleValue& value) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const Slot* slot = locate(value);
        return slot ? slot->object : nullptr;
    }

    // Ends the object's handle. A retired slot is the last to be handed out again.
    std::shared_ptr<T> remove(const QOB::HandleValue& value, bool retire = false) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot* slot = const_cast<Slot*>(locate(value));
        if (slot == nullptr) return nullptr;
        std::shared_ptr<T> object = std::move(slot->object);
        slot->object.reset();
        ++slot->generation;
        if (slot->generation == 0) return object;  // all generations used: never reused
        if (retire) {
            free_.push_back(value.word[0] - 1);
        } else {
            free_.push_front(value.word[0] - 1);
        }
        return object;
    }

    // Back to the start state: no objects, and handles numbered from #1:1 again.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.clear();
        free_.clear();
    }

    template <class F>
    void for_each(F&& f) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i].object) continue;
            QOB::HandleValue value;
            value.word[0] = static_cast<std::uint32_t>(i + 1);
            value.word[1] = slots_[i].generation;
            f(value, slots_[i].object);
        }
    }

private:
    struct Slot {
        std::uint32_t generation = 1;
        std::shared_ptr<T> object;
    };

    const Slot* locate(const QOB::HandleValue& value) const {
        if (value.word[0] == 0 || value.word[0] > slots_.size()) return nullptr;
        const Slot& slot = slots_[value.word[0] - 1];
        if (!slot.object || slot.generation != value.word[1]) return nullptr;
        return &slot;
    }

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::deque<std::uint32_t> free_;
};

}  // namespace qobemu
