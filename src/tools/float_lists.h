// List[float] arguments of the tools: converted by pybind11 into float32 values, one per item.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace pyqob {

namespace py = pybind11;

// The pointer the SDK reads `needed` values through: null for an empty list (the SDK then
// reports what is missing), otherwise the list's values. A non-empty list that holds fewer
// values than the SDK reads is refused with ValueError before the SDK is called.
inline const float* list_values(const char* function, const char* what,
                                const std::vector<float>& list, std::size_t needed) {
    if (list.empty()) return nullptr;
    if (list.size() < needed) {
        throw py::value_error(std::string(function) + ": the " + what + " list holds " +
                              std::to_string(list.size()) + " values; " + std::to_string(needed) +
                              " are needed");
    }
    return list.data();
}

// Values the SDK reads through each list.
constexpr std::size_t kIntrinsicValues = 9;   // K row by row
constexpr std::size_t kDistortionValues = 5;  // k1, k2, p1, p2, k3
constexpr std::size_t kExtrinsicValues = 16;  // [R t; 0 0 0 1] row by row

}  // namespace pyqob
