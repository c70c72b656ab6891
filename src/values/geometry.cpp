// Size, ROI and ROIRange: plain records with read-write integer fields.
#include <cstdint>

#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {

// Call this once per interpreter: pybind11 raises an error when a C++ type is registered a second
// time.
void registerSize(py::module_& m) {
    // Two overloads are tried by argument count, so Size() and Size(4, 3) work while Size(4)
    // raises TypeError.
    py::class_<QOB::Size>(m, "Size")
        .def(py::init<>(), release_gil())
        .def(py::init<std::int32_t, std::int32_t>(), release_gil())
        .def_readwrite("width", &QOB::Size::width)
        .def_readwrite("height", &QOB::Size::height)
        .def_readwrite("cols", &QOB::Size::cols)
        .def_readwrite("rows", &QOB::Size::rows);
}

// The four constructor arguments carry no py::arg names, so Python must pass them by position;
// ROI(x=1) raises TypeError.
void registerROI(py::module_& m) {
    py::class_<QOB::ROI>(m, "ROI")
        .def(py::init<>(), release_gil())
        .def(py::init<std::int32_t, std::int32_t, std::int32_t, std::int32_t>(), release_gil())
        .def_readwrite("x", &QOB::ROI::x)
        .def_readwrite("y", &QOB::ROI::y)
        .def_readwrite("width", &QOB::ROI::width)
        .def_readwrite("height", &QOB::ROI::height);
}

// Python can only default-construct this type, then assign fields one at a time. Nothing here
// compares a minimum with its maximum, so a half-filled range is possible between assignments.
void registerROIRange(py::module_& m) {
    py::class_<QOB::ROIRange>(m, "ROIRange")
        .def(py::init<>(), release_gil())
        .def_readwrite("x_step", &QOB::ROIRange::x_step)
        .def_readwrite("y_step", &QOB::ROIRange::y_step)
        .def_readwrite("width_step", &QOB::ROIRange::width_step)
        .def_readwrite("height_step", &QOB::ROIRange::height_step)
        .def_readwrite("width_min", &QOB::ROIRange::width_min)
        .def_readwrite("height_min", &QOB::ROIRange::height_min)
        .def_readwrite("width_max", &QOB::ROIRange::width_max)
        .def_readwrite("height_max", &QOB::ROIRange::height_max);
}

}  // namespace pyqob
