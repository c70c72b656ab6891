// NumPy array arguments and results for the bound functions that hand caller arrays to the SDK
// or return computed matrices.
//
// Usage inside a bound function that is NOT declared with release_gil:
//
//     ArrayInput<double> matrix("SetTransform", matrix_arg, 16);  // GIL held: buffer request
//     without_gil([&] { sdk_call(matrix.data()); });                // GIL released: SDK call
//     // matrix goes out of scope with the GIL held: buffer released
//
// The SDK always gets C-contiguous memory with at least the elements it reads: a non-contiguous
// array is copied into C order first (its logical content is what the SDK sees), and an array
// holding too few elements is refused with ValueError before the SDK is called.
//
// The same build runs under NumPy 1 and 2, which lay out their dtype struct differently; the
// pybind11 release we build with (2.11) reads that struct through NumPy 1's layout, so under
// NumPy 2 py::dtype::itemsize(), py::array::itemsize() and nbytes(), py::array(buffer_info) and
// the py::array constructors that derive strides from a dtype all read wrong fields (an item
// size of 0, strides of 0). Only layout-independent parts are used here and elsewhere: array_t
// with an explicit shape (its item size is sizeof(T)), flags(), ndim(), shape(), ensure() and
// buffer requests, which NumPy itself answers.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace pyqob {

namespace py = pybind11;

// A parameter shown as numpy.ndarray[numpy.float64] or numpy.ndarray[numpy.uint8]: an array of
// that dtype passes unchanged; in the conversion pass anything NumPy turns into an array is cast.
template <class T>
using ArrayArg = py::array_t<T, py::array::forcecast>;

template <class T>
class ArrayInput {
public:
    // With the GIL held: takes the array (or its C-contiguous copy) and requests its buffer
    // read-only, with strides and format. Raises ValueError when it holds fewer than needed
    // elements.
    ArrayInput(const char* function, const ArrayArg<T>& array, py::ssize_t needed)
        : array_(contiguous(array)), buffer_(array_.request()) {
        if (buffer_.size < needed) {
            throw py::value_error(std::string(function) + ": the array holds " +
                                  std::to_string(buffer_.size) + " elements; at least " +
                                  std::to_string(needed) + " are needed");
        }
    }

    const T* data() const { return static_cast<const T*>(buffer_.ptr); }
    py::ssize_t size() const { return buffer_.size; }
    py::ssize_t ndim() const { return buffer_.ndim; }
    py::ssize_t shape(std::size_t i) const { return buffer_.shape.at(i); }

private:
    static py::array contiguous(const ArrayArg<T>& array) {
        if (array.flags() & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) return array;
        return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(array);
    }

    py::array array_;  // the argument itself, or its C-contiguous copy
    py::buffer_info buffer_;
};

// Runs f with the GIL released; no Python object may be touched inside.
template <class F>
auto without_gil(F&& f) -> decltype(f()) {
    py::gil_scoped_release release;
    return f();
}

// With the GIL held: a new C-contiguous float64 array of the given shape, owned by NumPy, filled
// with values in row-major order.
inline py::array_t<double> float64_result(const std::vector<py::ssize_t>& shape,
                                          const double* values) {
    py::array_t<double> result(shape);
    py::buffer_info out = result.request(true);
    std::memcpy(out.ptr, values, static_cast<std::size_t>(out.size) * sizeof(double));
    return result;
}

}  // namespace pyqob
