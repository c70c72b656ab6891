// Names of enumeration values, for the SDK's ToString operations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/errors.h"
#include "core/last_error.h"

namespace qobemu {

using ValueName = std::pair<std::uint32_t, const char*>;

// The name of value, or null with the calling thread's error set ("<operation>: 5 is no <what>").
inline const char* name_of(const char* operation, const char* what, std::uint32_t value,
                           std::initializer_list<ValueName> names) {
    for (const ValueName& entry : names) {
        if (entry.first == value) return entry.second;
    }
    fail(kInvalidArgument,
         std::string(operation) + ": " + std::to_string(value) + " is no " + what);
    return nullptr;
}

}  // namespace qobemu
