// Compensator_FixedMarkers: the one tool whose SDK object the module itself makes and ends.
#include <memory>
#include <tuple>

#include "module/binding.h"
#include "module/registration.h"
#include "sdk/QOB.h"

namespace pyqob {
namespace {

using Compensator = QOB::Compensator_FixedMarkers;

// The SDK object lives on the heap (new: its storage, then the SDK constructor in place; freed
// again if the constructor throws) and is held by a unique_ptr, so its destructor runs exactly
// once, when the Python object goes. An object whose __init__ never completed holds nothing and
// ends without an SDK call.
Compensator* construct() { return new Compensator(); }

std::tuple<bool, double> update(Compensator& self, const QOB::PointMap& point_map,
                                const QOB::Image& image) {
    double value = 0.0;  // stays 0.0 unless the SDK writes it
    const int result = self.Update(point_map, image, value);
    return {result != 0, value};
}

// The SDK works on the argument's own handle; the result carries the handle as the call left it.
std::tuple<bool, QOB::PointMap> apply(Compensator& self, QOB::PointMap& point_map) {
    const int result = self.Apply(point_map);
    const QOB::PointMap after = point_map;
    return {result != 0, after};
}

}  // namespace

void registerCompensator(py::module_& m) {
    py::class_<Compensator, std::unique_ptr<Compensator>>(m, "Compensator_FixedMarkers")
        .def(py::init(&construct), release_gil())
        .def("Initialize", method(&Compensator::Initialize), release_gil())
        .def("Update", &update, release_gil())
        .def("Apply", &apply, release_gil());
}

}  // namespace pyqob
