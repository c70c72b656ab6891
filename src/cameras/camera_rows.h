// What X1 and X2 bind alike: the rows both devices have in the same order, and the out-storage
// behind rows that return status tuples. Every row runs one SDK call with the GIL released
// (release_gil); rows with out-values return C++ values, which become Python objects only after
// the guard has taken the GIL back.
//
// Methods take self by reference (method(), or a reference parameter), so Camera.Open(None) is
// refused like any other argument that does not convert, instead of running on no camera.
#pragma once

#include <tuple>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "common/binding.h"
#include "common/file_names.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace camera_rows {

// Out-storage is always preset, so a call the SDK fails or leaves untouched still returns defined
// values. Lead is what a device passes before the out-parameters (X2: the camera it asks about).

template <class Camera>
std::tuple<bool, typename Camera::CustomTransformOptions> get_custom_transformation(Camera& self) {
    typename Camera::CustomTransformOptions options;  // Disabled and the identity, as a new record
    const bool ok = self.GetCustomTransformation(options);
    return {ok, options};
}

template <class Camera>
std::tuple<bool, int, int> get_exposure_time_range(Camera& self) {
    int low = 0;
    int high = 0;
    const bool ok = self.GetExposureTimeRange(&low, &high);
    return {ok, low, high};
}

template <class Camera>
std::tuple<bool, float, float> get_gain_range(Camera& self) {
    float low = 0.0f;
    float high = 0.0f;
    const bool ok = self.GetGainRange(&low, &high);
    return {ok, low, high};
}

template <class Camera>
std::tuple<bool, float, float> get_gamma_range(Camera& self) {
    float low = 0.0f;
    float high = 0.0f;
    const bool ok = self.GetGammaRange(&low, &high);
    return {ok, low, high};
}

// Lead ends with the CameraTempSelector.
template <class Camera, class... Lead>
std::tuple<bool, float> get_camera_temperature(Camera& self, Lead... lead) {
    float temperature = 0.0f;
    const bool ok = self.GetCameraTemperature(lead..., temperature);
    return {ok, temperature};
}

template <class Camera, class... Lead>
std::tuple<bool, std::vector<float>, std::vector<float>> get_intrinsic_parameters(Camera& self,
                                                                                  Lead... lead) {
    std::vector<float> camera_matrix(9, 0.0f);
    std::vector<float> distortion(5, 0.0f);
    const bool ok = self.GetIntrinsicParameters(lead..., camera_matrix.data(), distortion.data());
    return {ok, std::move(camera_matrix), std::move(distortion)};
}

template <class Camera>
std::tuple<bool, typename Camera::CaptureOptions> load_capture_option_parameters(Camera& self) {
    typename Camera::CaptureOptions options;
    const bool ok = self.LoadCaptureOptionParameters(options);
    return {ok, options};
}

// The tuning calls adjust copies: neither the caller's record nor a shared default changes.

template <class Camera>
std::tuple<bool, typename Camera::CaptureOptions> get_auto_capture_setting(
    Camera& self, const typename Camera::CaptureOptions& opts, const QOB::ROI& roi) {
    typename Camera::CaptureOptions options = opts;
    const QOB::ROI region = roi;
    const bool ok = self.GetAutoCaptureSetting(options, region);
    return {ok, options};
}

template <class Camera>
std::tuple<bool, typename Camera::CaptureOptions> get_auto_hdr_capture_setting(
    Camera& self, const typename Camera::CaptureOptions& opts, const QOB::ROI& roi) {
    typename Camera::CaptureOptions options = opts;
    const QOB::ROI region = roi;
    const bool ok = self.GetAutoHdrCaptureSetting(options, region);
    return {ok, options};
}

template <class Camera>
std::tuple<bool, typename Camera::CaptureOptions> get_auto_noise_removal_setting(
    Camera& self, const typename Camera::CaptureOptions& opts) {
    typename Camera::CaptureOptions options = opts;
    const bool ok = self.GetAutoNoiseRemovalSetting(options);
    return {ok, options};
}

template <class Camera>
std::tuple<bool, QOB::ROIRange> get_roi_range(Camera& self) {
    QOB::ROIRange range;  // all zero
    const bool ok = self.GetRoiRange(range);
    return {ok, range};
}

template <class Camera>
std::tuple<bool, QOB::ProtectiveCoverStatus> get_protective_cover_status(Camera& self) {
    QOB::ProtectiveCoverStatus status = QOB::ProtectiveCoverStatus_Unknown;
    const bool ok = self.GetProtectiveCoverStatus(status);
    return {ok, status};
}

// Row groups, each in the order both devices register it.

// From Destroy to the two Capture overloads, which follow Create on both devices.
template <class Camera>
void def_handle_rows(py::class_<Camera>& cls) {
    using Options = typename Camera::CaptureOptions;
    // By reference: what the SDK writes into the handle is what the object holds afterwards.
    cls.def_static("Destroy", &Camera::Destroy, release_gil())
        .def("Open", method(&Camera::Open), release_gil())
        .def("IsOpen", method(&Camera::IsOpen), release_gil())
        .def("Close", method(&Camera::Close), release_gil())
        .def("IsValid", method(&Camera::IsValid), release_gil())
        .def("IsPhysicallyConnected", method(&Camera::IsPhysicallyConnected), release_gil())
        // The record-taking overload first: a call without a record falls through to the other.
        .def("Capture", method(py::overload_cast<const Options&>(&Camera::Capture)), release_gil())
        .def("Capture", method(py::overload_cast<>(&Camera::Capture)), release_gil());
}

template <class Camera>
void def_custom_transformation_rows(py::class_<Camera>& cls) {
    cls.def("SetBandwidth", method(&Camera::SetBandwidth), release_gil())
        .def("SetCustomTransformation", method(&Camera::SetCustomTransformation), release_gil())
        .def("GetCustomTransformation", &get_custom_transformation<Camera>, release_gil());
}

template <class Camera>
void def_range_rows(py::class_<Camera>& cls) {
    cls.def("GetExposureTimeRange", &get_exposure_time_range<Camera>, release_gil())
        .def("GetGainRange", &get_gain_range<Camera>, release_gil())
        .def("GetGammaRange", &get_gamma_range<Camera>, release_gil());
}

// From SaveCaptureOptionParameters to GetProtectiveCoverStatus, the last rows of both devices.
// Default arguments become Python objects here, once per device; every call that omits them
// shares them, and nothing writes into them. Each default record is its own object.
template <class Camera>
void def_option_roi_and_cover_rows(py::class_<Camera>& cls) {
    using Options = typename Camera::CaptureOptions;
    cls.def("SaveCaptureOptionParameters", method(&Camera::SaveCaptureOptionParameters),
            release_gil())
        .def("LoadCaptureOptionParameters", &load_capture_option_parameters<Camera>, release_gil())
        .def("GetAutoCaptureSetting", &get_auto_capture_setting<Camera>,
             py::arg("opts") = Options(), py::arg("roi") = QOB::ROI(), release_gil())
        .def("GetAutoHdrCaptureSetting", &get_auto_hdr_capture_setting<Camera>,
             py::arg("opts") = Options(), py::arg("roi") = QOB::ROI(), release_gil())
        .def("GetAutoNoiseRemovalSetting", &get_auto_noise_removal_setting<Camera>, release_gil())
        // None reaches the SDK as a null pointer.
        .def("LoadSettingFromFile", file_method(&Camera::LoadSettingFromFile), release_gil())
        .def("SaveSettingToFile", file_method(&Camera::SaveSettingToFile), release_gil())
        .def("CheckRoi", method(&Camera::CheckRoi), release_gil())
        .def("AutoAdjustRoi", method(&Camera::AutoAdjustRoi), release_gil())
        .def("GetRoiRange", &get_roi_range<Camera>, release_gil())
        .def("OpenProtectiveCover", method(&Camera::OpenProtectiveCover), release_gil())
        .def("CloseProtectiveCover", method(&Camera::CloseProtectiveCover), release_gil())
        .def("ResetProtectiveCover", method(&Camera::ResetProtectiveCover), release_gil())
        .def("OpenProtectiveCoverAsync", method(&Camera::OpenProtectiveCoverAsync), release_gil())
        .def("CloseProtectiveCoverAsync", method(&Camera::CloseProtectiveCoverAsync), release_gil())
        .def("GetProtectiveCoverStatus", &get_protective_cover_status<Camera>, release_gil());
}

}  // namespace camera_rows
}  // namespace pyqob
