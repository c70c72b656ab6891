// A stand-in for the bound functions that pass NumPy arrays to the SDK, for
// tests/module/test_arrays.py: it uses the array helpers exactly as such a function does.
#include <pybind11/pybind11.h>

#include "common/arrays.h"

namespace py = pybind11;
using namespace pyqob;

namespace {

const void* seen = nullptr;

}  // namespace

PYBIND11_MODULE(array_probe, m) {
    // Reads 16 float64 values, as the transform setters do; reports the weighted sum, whether
    // the buffer was taken with the GIL held and whether the read ran without it.
    m.def("read16", [](ArrayArg<double> values) {
        const bool held_for_request = PyGILState_Check() != 0;
        ArrayInput<double> input("read16", values, 16);
        seen = input.data();
        const auto [sum, held_for_read] = without_gil([&] {
            double total = 0;
            for (int i = 0; i < 16; ++i) total += input.data()[i] * (i + 1);
            return std::make_pair(total, PyGILState_Check() != 0);
        });
        return py::make_tuple(sum, held_for_request, held_for_read);
    });
    // Reads 4 uint8 values; reports the dimensions the buffer shows and the fourth byte.
    m.def("read4", [](ArrayArg<unsigned char> pixels) {
        ArrayInput<unsigned char> input("read4", pixels, 4);
        seen = input.data();
        return py::make_tuple(input.ndim(), input.shape(0), int(input.data()[3]));
    });
    // The address the last call handed on.
    m.def("seen", [] { return reinterpret_cast<std::uintptr_t>(seen); });
    m.def("results", [] {
        const double values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        return py::make_tuple(float64_result({3, 3}, values), float64_result({3}, values + 9));
    });
}
