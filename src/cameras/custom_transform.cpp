// X1_CustomTransformOptions and X2_CustomTransformOptions: the frame choice and the 4 x 4 matrix
// of a custom transform. Both records have the same layout and the same binding; only the
// enumeration of coordinate_select differs.
#include <algorithm>

#include "common/arrays.h"
#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

template <class Transform>
void register_custom_transform_options(py::module_& m, const char* name) {
    constexpr py::ssize_t kEntries = 16;

    py::class_<Transform>(m, name)
        .def(py::init<>(), release_gil())
        .def_readwrite("coordinate_select", &Transform::coordinate_select)
        // Not under release_gil: the buffer is taken and given back with the GIL held, only the
        // copy runs without it. Entry k of the array (in C order of what it shows) is entry k of
        // the matrix, whatever its shape.
        .def("SetTransform", [](Transform& self, const ArrayArg<double>& matrix) {
            const ArrayInput<double> values("SetTransform", matrix, kEntries);
            without_gil([&] { std::copy_n(values.data(), kEntries, self.transform); });
        });
}

}  // namespace

void registerX1CustomTransformOptions(py::module_& m) {
    register_custom_transform_options<QOB::X1::CustomTransformOptions>(m,
                                                                       "X1_CustomTransformOptions");
}

void registerX2CustomTransformOptions(py::module_& m) {
    register_custom_transform_options<QOB::X2::CustomTransformOptions>(m,
                                                                       "X2_CustomTransformOptions");
}

}  // namespace pyqob
