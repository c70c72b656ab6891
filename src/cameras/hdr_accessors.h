// The HDR accessors of the capture option records: each reads or writes one entry of a
// three-entry array, with no exceptions for a bad index or value, only sentinel results.
#pragma once

#include <cstdint>

namespace pyqob {

constexpr std::uint32_t kHdrLastIndex = 2;

// Taken as unsigned, so every negative index is out of range too.
inline bool hdr_index_ok(std::int32_t index) {
    return static_cast<std::uint32_t>(index) <= kHdrLastIndex;
}

// The entry at index, or -1 (-1.0 for the float array) for an index outside 0 to 2.
template <class T>
T hdr_get(const T (&entries)[3], std::int32_t index) {
    return hdr_index_ok(index) ? entries[index] : T(-1);
}

// Stores value when index and value are in range (bounds inclusive) and reports whether it did.
// The value arrives already narrowed to the entry type, so that is what gets tested; a NaN fails
// both comparisons and is refused.
template <class T>
bool hdr_set(T (&entries)[3], std::int32_t index, T value, T low, T high) {
    if (!hdr_index_ok(index) || !(value >= low && value <= high)) return false;
    entries[index] = value;
    return true;
}

}  // namespace pyqob
