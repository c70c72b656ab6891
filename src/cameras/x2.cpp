// X2: the two-camera device. The rows it shares with X1 come from camera_rows.h; what is its own
// is here: Create without a camera selector, the fixed line scan, the per-camera calls that take a
// CameraID, the correspondence map, and the extrinsic matrix preset to zeros. It has no white
// balance ratios.
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "cameras/camera_rows.h"
#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

using Camera = QOB::X2;
using Options = QOB::X2::CaptureOptions;

std::tuple<bool, std::vector<float>> get_extrinsic_matrix(Camera& self, QOB::CameraID camera) {
    std::vector<float> matrix(16, 0.0f);  // zeros, not the identity X1 presets
    const bool ok = self.GetExtrinsicMatrix(camera, matrix.data());
    return {ok, std::move(matrix)};
}

}  // namespace

void registerX2(py::module_& m) {
    using namespace camera_rows;

    py::class_<Camera> cls(m, "X2");
    cls.def(py::init<>(), release_gil())
        .def_static("Create", &Camera::Create, py::arg("device"), release_gil());
    def_handle_rows(cls);
    cls.def("StartFixedLineScan",
            method(py::overload_cast<const Options&>(&Camera::StartFixedLineScan)), release_gil())
        .def("StartFixedLineScan", method(py::overload_cast<>(&Camera::StartFixedLineScan)),
             release_gil())
        .def("GetFixedLineScanPointMap",
             method(py::overload_cast<>(&Camera::GetFixedLineScanPointMap)), release_gil())
        // The SDK gets the handle inside the argument by reference: what it writes there is what
        // the PointMap object holds afterwards.
        .def("GetFixedLineScanPointMap",
             method(py::overload_cast<QOB::PointMap&>(&Camera::GetFixedLineScanPointMap)),
             release_gil())
        .def("StopFixedLineScan", method(&Camera::StopFixedLineScan), release_gil())
        // The defaulted overload comes first and also serves calls with the camera alone, so the
        // option-less Capture2D below is listed but never selected. Its default record is made
        // once, here, and shared by those calls.
        .def("Capture2D",
             method(py::overload_cast<QOB::CameraID, const Options&>(&Camera::Capture2D)),
             py::arg("cid"), py::arg("opts") = Options(), release_gil())
        .def("Capture2D", method(py::overload_cast<QOB::CameraID>(&Camera::Capture2D)),
             py::arg("cid"), release_gil());
    def_custom_transformation_rows(cls);
    cls.def("GetImage", method(&Camera::GetImage), release_gil())
        .def("GetPointMap", method(&Camera::GetPointMap), release_gil())
        .def("GetConfidenceMap", method(&Camera::GetConfidenceMap), release_gil())
        .def("GetCorrespondMap", method(&Camera::GetCorrespondMap), release_gil())
        .def("GetDepthMap", method(&Camera::GetDepthMap), release_gil())
        .def("AutoWhiteBalance", method(&Camera::AutoWhiteBalance), release_gil())
        .def("GetExtrinsicMatrix", &get_extrinsic_matrix, release_gil())
        .def("GetIntrinsicParameters", &get_intrinsic_parameters<Camera, QOB::CameraID>,
             release_gil());
    def_range_rows(cls);
    cls.def("GetCameraTemperature",
            &get_camera_temperature<Camera, QOB::CameraID, QOB::CameraTempSelector>, release_gil());
    def_option_roi_and_cover_rows(cls);
}

}  // namespace pyqob
