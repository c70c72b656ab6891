// X1: the one-camera device. The rows it shares with X2 come from camera_rows.h; what is its own
// is here: Create with its camera selector, the option-taking Capture2D without a camera, white
// balance ratios, and the extrinsic matrix preset to the identity.
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "cameras/camera_rows.h"
#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

using Camera = QOB::X1;
using Options = QOB::X1::CaptureOptions;

std::tuple<bool, float> get_balance_ratio(Camera& self, QOB::BalanceSelector selector) {
    float ratio = 0.0f;
    const bool ok = self.GetBalanceRatio(selector, &ratio);
    return {ok, ratio};
}

std::tuple<bool, float, float> get_balance_range(Camera& self, QOB::BalanceSelector selector) {
    float low = 0.0f;
    float high = 0.0f;
    const bool ok = self.GetBalanceRange(selector, &low, &high);
    return {ok, low, high};
}

std::tuple<bool, std::vector<float>> get_extrinsic_matrix(Camera& self) {
    std::vector<float> matrix(16, 0.0f);
    matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1.0f;
    const bool ok = self.GetExtrinsicMatrix(matrix.data());
    return {ok, std::move(matrix)};
}

}  // namespace

void registerX1(py::module_& m) {
    using namespace camera_rows;

    // Default arguments become Python objects here, once; every call that omits them shares
    // them, and nothing writes into them.
    py::class_<Camera> cls(m, "X1");
    cls.def(py::init<>(), release_gil())
        .def_static("Create", &Camera::Create, py::arg("device"),
                    py::arg("camid") = QOB::CameraID_0, release_gil());
    def_handle_rows(cls);
    // The defaulted overload comes first and also serves calls without an argument, so the
    // option-less Capture2D below is listed but never selected.
    cls.def("Capture2D", method(py::overload_cast<const Options&>(&Camera::Capture2D)),
            py::arg("opts") = Options(), release_gil())
        .def("Capture2D", method(py::overload_cast<>(&Camera::Capture2D)), release_gil());
    def_custom_transformation_rows(cls);
    cls.def("GetImage", method(&Camera::GetImage), release_gil());
    def_range_rows(cls);
    cls.def("GetCameraTemperature", &get_camera_temperature<Camera, QOB::CameraTempSelector>,
            release_gil())
        .def("GetDepthMap", method(&Camera::GetDepthMap), release_gil())
        .def("GetPointMap", method(&Camera::GetPointMap), release_gil())
        .def("GetConfidenceMap", method(&Camera::GetConfidenceMap), release_gil())
        .def("SetBalanceRatio", method(&Camera::SetBalanceRatio), release_gil())
        .def("GetBalanceRatio", &get_balance_ratio, release_gil())
        .def("GetBalanceRange", &get_balance_range, release_gil())
        .def("AutoWhiteBalance", method(&Camera::AutoWhiteBalance), release_gil())
        .def("GetExtrinsicMatrix", &get_extrinsic_matrix, release_gil())
        .def("GetIntrinsicParameters", &get_intrinsic_parameters<Camera>, release_gil());
    def_option_roi_and_cover_rows(cls);
}

}  // namespace pyqob
