// The HDR accessors of the capture option records: each reads or writes one entry of a
// three-entry array, with no exceptions for a bad index or value, only sentinel results.
#pragma once

#include <cstdint>

#include "common/binding.h"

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

// The bound accessors, for either record. Extra is release_gil() where the accessor lets other
// threads run, nothing where it keeps the GIL.

template <class Options, class T, class... Extra>
void def_hdr_getter(py::class_<Options>& cls, const char* name, T (Options::*entries)[3],
                    const Extra&... extra) {
    cls.def(
        name,
        [entries](const Options& self, std::int32_t index) {
            return hdr_get(self.*entries, index);
        },
        extra...);
}

template <class Options, class T, class... Extra>
void def_hdr_setter(py::class_<Options>& cls, const char* name, T (Options::*entries)[3], T low,
                    T high, const Extra&... extra) {
    cls.def(
        name,
        [entries, low, high](Options& self, std::int32_t index, T value) {
            return hdr_set(self.*entries, index, value, low, high);
        },
        extra...);
}

// The accessors both records have alike, each pair getter first and releasing the GIL. Where the
// scan-times pair goes, and how it treats the GIL, is each record's own.

template <class Options>
void def_hdr_exposure_and_gain(py::class_<Options>& cls) {
    def_hdr_getter(cls, "GetHDRExposureTimeContent", &Options::hdr_exposure_time_content,
                   release_gil());
    def_hdr_setter(cls, "SetHDRExposureTimeContent", &Options::hdr_exposure_time_content, 3, 100,
                   release_gil());
    def_hdr_getter(cls, "GetHDRGainContent", &Options::hdr_gain_content, release_gil());
    def_hdr_setter(cls, "SetHDRGainContent", &Options::hdr_gain_content, 0.0f, 20.0f,
                   release_gil());
}

template <class Options>
void def_hdr_projector_brightness(py::class_<Options>& cls) {
    def_hdr_getter(cls, "GetHDRProjectorBrightnessContent",
                   &Options::hdr_projector_brightness_content, release_gil());
    def_hdr_setter(cls, "SetHDRProjectorBrightnessContent",
                   &Options::hdr_projector_brightness_content, 1, 240, release_gil());
}

}  // namespace pyqob
