// Conventions shared by every bound function.
#pragma once

#include <pybind11/pybind11.h>

namespace pyqob {

namespace py = pybind11;

// Bound functions release the GIL around their body; arguments are converted before and
// results built after, with the GIL held.
using release_gil = py::call_guard<py::gil_scoped_release>;

}  // namespace pyqob
