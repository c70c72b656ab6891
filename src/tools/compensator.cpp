// Compensator_FixedMarkers: the one tool whose SDK object the module itself makes and ends.
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>

#include "common/arrays.h"
#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

using Compensator = QOB::Compensator_FixedMarkers;

// The SDK object lives on the heap (new: its storage, then the SDK constructor in place; freed
// again if the constructor throws) and is held by a unique_ptr, so its destructor runs exactly
// once, when the Python object goes. An object whose __init__ never completed holds nothing and
// ends without an SDK call.
Compensator* construct() { return new Compensator(); }

// An object made by __new__ alone reaches a method all the same: pybind11 then hands it fresh
// storage that no constructor ran on, which the SDK must never see. Only a constructed object is
// registered under its address. Needs the GIL, so the methods release it themselves afterwards.
Compensator& constructed(Compensator& self, const char* method) {
    const auto* type = py::detail::get_type_info(typeid(Compensator));
    if (!py::detail::get_object_handle(&self, type)) {
        throw py::type_error(std::string("Compensator_FixedMarkers.") + method +
                             ": the object was never initialised (its __init__ has not run)");
    }
    return self;
}

int initialize(Compensator& self, const QOB::PointMap& point_map, const QOB::Image& image,
               int count) {
    Compensator& compensator = constructed(self, "Initialize");
    return without_gil([&] { return compensator.Initialize(point_map, image, count); });
}

std::tuple<bool, double> update(Compensator& self, const QOB::PointMap& point_map,
                                const QOB::Image& image) {
    Compensator& compensator = constructed(self, "Update");
    double value = 0.0;  // stays 0.0 unless the SDK writes it
    const int result = without_gil([&] { return compensator.Update(point_map, image, value); });
    return {result != 0, value};
}

// The SDK works on the argument's own handle; the result carries the handle as the call left it.
std::tuple<bool, QOB::PointMap> apply(Compensator& self, QOB::PointMap& point_map) {
    Compensator& compensator = constructed(self, "Apply");
    const int result = without_gil([&] { return compensator.Apply(point_map); });
    const QOB::PointMap after = point_map;
    return {result != 0, after};
}

}  // namespace

void registerCompensator(py::module_& m) {
    py::class_<Compensator, std::unique_ptr<Compensator>>(m, "Compensator_FixedMarkers")
        .def(py::init(&construct), release_gil())
        .def("Initialize", &initialize)
        .def("Update", &update)
        .def("Apply", &apply);
}

}  // namespace pyqob
