// X1: the one-camera device. Every row runs one SDK call with the GIL released (release_gil);
// rows with out-values return C++ values, which become Python objects only after the guard has
// taken the GIL back.
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "module/binding.h"
#include "module/registration.h"
#include "sdk/QOB.h"

namespace pyqob {
namespace {

using Camera = QOB::X1;
using Options = QOB::X1::CaptureOptions;
using Transform = QOB::X1::CustomTransformOptions;

// Out-storage is always preset, so a call the SDK fails or leaves untouched still returns defined
// values.

std::tuple<bool, Transform> get_custom_transformation(Camera& self) {
    Transform options;  // CoordinateSelect_Disabled and the identity, as a new record has them
    const bool ok = self.GetCustomTransformation(options);
    return {ok, options};
}

std::tuple<bool, int, int> get_exposure_time_range(Camera& self) {
    int low = 0;
    int high = 0;
    const bool ok = self.GetExposureTimeRange(&low, &high);
    return {ok, low, high};
}

std::tuple<bool, float, float> get_gain_range(Camera& self) {
    float low = 0.0f;
    float high = 0.0f;
    const bool ok = self.GetGainRange(&low, &high);
    return {ok, low, high};
}

std::tuple<bool, float, float> get_gamma_range(Camera& self) {
    float low = 0.0f;
    float high = 0.0f;
    const bool ok = self.GetGammaRange(&low, &high);
    return {ok, low, high};
}

std::tuple<bool, float> get_camera_temperature(Camera& self, QOB::CameraTempSelector selector) {
    float temperature = 0.0f;
    const bool ok = self.GetCameraTemperature(selector, temperature);
    return {ok, temperature};
}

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

std::tuple<bool, std::vector<float>, std::vector<float>> get_intrinsic_parameters(Camera& self) {
    std::vector<float> camera_matrix(9, 0.0f);
    std::vector<float> distortion(5, 0.0f);
    const bool ok = self.GetIntrinsicParameters(camera_matrix.data(), distortion.data());
    return {ok, std::move(camera_matrix), std::move(distortion)};
}

std::tuple<bool, Options> load_capture_option_parameters(Camera& self) {
    Options options;
    const bool ok = self.LoadCaptureOptionParameters(options);
    return {ok, options};
}

// The tuning calls adjust copies: neither the caller's record nor a shared default changes.
std::tuple<bool, Options> get_auto_capture_setting(Camera& self, const Options& opts,
                                                   const QOB::ROI& roi) {
    Options options = opts;
    const QOB::ROI region = roi;
    const bool ok = self.GetAutoCaptureSetting(options, region);
    return {ok, options};
}

std::tuple<bool, Options> get_auto_hdr_capture_setting(Camera& self, const Options& opts,
                                                       const QOB::ROI& roi) {
    Options options = opts;
    const QOB::ROI region = roi;
    const bool ok = self.GetAutoHdrCaptureSetting(options, region);
    return {ok, options};
}

std::tuple<bool, Options> get_auto_noise_removal_setting(Camera& self, const Options& opts) {
    Options options = opts;
    const bool ok = self.GetAutoNoiseRemovalSetting(options);
    return {ok, options};
}

std::tuple<bool, QOB::ROIRange> get_roi_range(Camera& self) {
    QOB::ROIRange range;  // all zero
    const bool ok = self.GetRoiRange(range);
    return {ok, range};
}

std::tuple<bool, QOB::ProtectiveCoverStatus> get_protective_cover_status(Camera& self) {
    QOB::ProtectiveCoverStatus status = QOB::ProtectiveCoverStatus_Unknown;
    const bool ok = self.GetProtectiveCoverStatus(status);
    return {ok, status};
}

}  // namespace

void registerX1(py::module_& m) {
    // Methods take self by reference (method()), so X1.Open(None) is refused like any other
    // argument that does not convert, instead of running on no camera.
    // Default arguments become Python objects here, once; every call that omits them shares
    // them, and nothing writes into them. Each default record is its own object.
    py::class_<Camera>(m, "X1")
        .def(py::init<>(), release_gil())
        .def_static("Create", &Camera::Create, py::arg("device"),
                    py::arg("camid") = QOB::CameraID_0, release_gil())
        // By reference: what the SDK writes into the handle is what the object holds afterwards.
        .def_static("Destroy", &Camera::Destroy, release_gil())
        .def("Open", method(&Camera::Open), release_gil())
        .def("IsOpen", method(&Camera::IsOpen), release_gil())
        .def("Close", method(&Camera::Close), release_gil())
        .def("IsValid", method(&Camera::IsValid), release_gil())
        .def("IsPhysicallyConnected", method(&Camera::IsPhysicallyConnected), release_gil())
        .def("Capture", method(py::overload_cast<const Options&>(&Camera::Capture)), release_gil())
        .def("Capture", method(py::overload_cast<>(&Camera::Capture)), release_gil())
        // The defaulted overload comes first and also serves calls without an argument, so the
        // option-less Capture2D below is listed but never selected.
        .def("Capture2D", method(py::overload_cast<const Options&>(&Camera::Capture2D)),
             py::arg("opts") = Options(), release_gil())
        .def("Capture2D", method(py::overload_cast<>(&Camera::Capture2D)), release_gil())
        .def("SetBandwidth", method(&Camera::SetBandwidth), release_gil())
        .def("SetCustomTransformation", method(&Camera::SetCustomTransformation), release_gil())
        .def("GetCustomTransformation", &get_custom_transformation, release_gil())
        .def("GetImage", method(&Camera::GetImage), release_gil())
        .def("GetExposureTimeRange", &get_exposure_time_range, release_gil())
        .def("GetGainRange", &get_gain_range, release_gil())
        .def("GetGammaRange", &get_gamma_range, release_gil())
        .def("GetCameraTemperature", &get_camera_temperature, release_gil())
        .def("GetDepthMap", method(&Camera::GetDepthMap), release_gil())
        .def("GetPointMap", method(&Camera::GetPointMap), release_gil())
        .def("GetConfidenceMap", method(&Camera::GetConfidenceMap), release_gil())
        .def("SetBalanceRatio", method(&Camera::SetBalanceRatio), release_gil())
        .def("GetBalanceRatio", &get_balance_ratio, release_gil())
        .def("GetBalanceRange", &get_balance_range, release_gil())
        .def("AutoWhiteBalance", method(&Camera::AutoWhiteBalance), release_gil())
        .def("GetExtrinsicMatrix", &get_extrinsic_matrix, release_gil())
        .def("GetIntrinsicParameters", &get_intrinsic_parameters, release_gil())
        .def("SaveCaptureOptionParameters", method(&Camera::SaveCaptureOptionParameters),
             release_gil())
        .def("LoadCaptureOptionParameters", &load_capture_option_parameters, release_gil())
        .def("GetAutoCaptureSetting", &get_auto_capture_setting, py::arg("opts") = Options(),
             py::arg("roi") = QOB::ROI(), release_gil())
        .def("GetAutoHdrCaptureSetting", &get_auto_hdr_capture_setting, py::arg("opts") = Options(),
             py::arg("roi") = QOB::ROI(), release_gil())
        .def("GetAutoNoiseRemovalSetting", &get_auto_noise_removal_setting, release_gil())
        // None reaches the SDK as a null pointer.
        .def("LoadSettingFromFile", method(&Camera::LoadSettingFromFile), release_gil())
        .def("SaveSettingToFile", method(&Camera::SaveSettingToFile), release_gil())
        .def("CheckRoi", method(&Camera::CheckRoi), release_gil())
        .def("AutoAdjustRoi", method(&Camera::AutoAdjustRoi), release_gil())
        .def("GetRoiRange", &get_roi_range, release_gil())
        .def("OpenProtectiveCover", method(&Camera::OpenProtectiveCover), release_gil())
        .def("CloseProtectiveCover", method(&Camera::CloseProtectiveCover), release_gil())
        .def("ResetProtectiveCover", method(&Camera::ResetProtectiveCover), release_gil())
        .def("OpenProtectiveCoverAsync", method(&Camera::OpenProtectiveCoverAsync), release_gil())
        .def("CloseProtectiveCoverAsync", method(&Camera::CloseProtectiveCoverAsync), release_gil())
        .def("GetProtectiveCoverStatus", &get_protective_cover_status, release_gil());
}

}  // namespace pyqob
