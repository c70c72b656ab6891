// SDK handles: two 32-bit words whose meaning belongs to the SDK.
#pragma once

#include <cstdint>

namespace QOB {

// Every handle class holds exactly this value. The module copies it word for word and never reads
// the words; the all-zero value names no object.
struct HandleValue {
    std::uint32_t word[2] = {0, 0};
};
static_assert(sizeof(HandleValue) == 8 && alignof(HandleValue) == 4, "handle layout");

}  // namespace QOB
