// QOB::X1 entry points: journal, check the out-parameters, find the camera, delegate to it
// (camera/x1_camera.h), and write outputs unless an injected answer says untouched.
#include <memory>
#include <string>

#include "camera/x1_camera.h"
#include "camera/x1_handles.h"
#include "core/call.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "QOB/QOB.h"

using namespace qobemu;
using camera::X1Camera;

namespace {

constexpr const char* kOptions = "X1::CaptureOptions";
constexpr const char* kTransform = "X1::CustomTransformOptions";

std::shared_ptr<X1Camera> live(const QOB::X1& handle, const char* operation) {
    return camera::find_x1(handle, operation);
}

bool null_output(const char* operation) {
    return fail(kInvalidArgument, std::string(operation) + ": an out-value is null");
}

// The body of a bool operation that only asks the camera: the result, overridden as injected.
template <class F>
bool ask(const Call& call, const QOB::X1& handle, const char* operation, F&& f) {
    std::shared_ptr<X1Camera> camera = live(handle, operation);
    return call.result(camera && f(*camera));
}

}  // namespace

QOB::X1 QOB::X1::Create(const Device& device, CameraID camera) {
    Call call("X1::Create", Args().handle(value_of(device)).integer(camera));
    return camera::create_x1(device, camera);
}

void QOB::X1::Destroy(X1& camera) {
    Call call("X1::Destroy", Args().handle(value_of(camera)));
    if (camera::destroy_x1(camera) && call.writes_outputs()) camera = X1();
}

bool QOB::X1::Open() {
    Call call("X1::Open");
    return ask(call, *this, "X1::Open", [](X1Camera& c) { return c.open(); });
}

bool QOB::X1::IsOpen() {
    Call call("X1::IsOpen");
    return ask(call, *this, "X1::IsOpen", [](X1Camera& c) { return c.is_open(); });
}

void QOB::X1::Close() {
    Call call("X1::Close");
    if (auto camera = live(*this, "X1::Close")) camera->close();
}

bool QOB::X1::IsValid() {
    Call call("X1::IsValid", Call::kKeepsError);  // keeps the reason a Create failed
    return call.result(camera::x1_is_live(*this));
}

bool QOB::X1::IsPhysicallyConnected() {
    Call call("X1::IsPhysicallyConnected");
    return ask(call, *this, "X1::IsPhysicallyConnected", [](X1Camera& c) { return c.connected(); });
}

bool QOB::X1::Capture(const CaptureOptions& options) {
    Call call("X1::Capture", Args().record(kOptions));
    return ask(call, *this, "X1::Capture",
               [&](X1Camera& c) { return c.capture("X1::Capture", &options); });
}

bool QOB::X1::Capture() {
    Call call("X1::Capture");
    return ask(call, *this, "X1::Capture",
               [](X1Camera& c) { return c.capture("X1::Capture", nullptr); });
}

bool QOB::X1::Capture2D(const CaptureOptions& options) {
    Call call("X1::Capture2D", Args().record(kOptions));
    return ask(call, *this, "X1::Capture2D",
               [&](X1Camera& c) { return c.capture_2d("X1::Capture2D", &options); });
}

bool QOB::X1::Capture2D() {
    Call call("X1::Capture2D");
    return ask(call, *this, "X1::Capture2D",
               [](X1Camera& c) { return c.capture_2d("X1::Capture2D", nullptr); });
}

bool QOB::X1::SetBandwidth(float bandwidth) {
    Call call("X1::SetBandwidth", Args().real(bandwidth));
    return ask(call, *this, "X1::SetBandwidth",
               [&](X1Camera& c) { return c.set_bandwidth(bandwidth); });
}

bool QOB::X1::SetCustomTransformation(const CustomTransformOptions& options) {
    Call call("X1::SetCustomTransformation", Args().record(kTransform));
    return ask(call, *this, "X1::SetCustomTransformation",
               [&](X1Camera& c) { return c.set_custom_transform(options); });
}

bool QOB::X1::GetCustomTransformation(CustomTransformOptions& options) {
    Call call("X1::GetCustomTransformation", Args().out());
    return ask(call, *this, "X1::GetCustomTransformation", [&](X1Camera& c) {
        if (call.writes_outputs()) options = c.custom_transform();
        return true;
    });
}

QOB::Image QOB::X1::GetImage() {
    Call call("X1::GetImage");
    auto camera = live(*this, "X1::GetImage");
    return camera ? camera->results().image() : Image();
}

QOB::DepthMap QOB::X1::GetDepthMap() {
    Call call("X1::GetDepthMap");
    auto camera = live(*this, "X1::GetDepthMap");
    return camera ? camera->results().depth_map() : DepthMap();
}

QOB::PointMap QOB::X1::GetPointMap() {
    Call call("X1::GetPointMap");
    auto camera = live(*this, "X1::GetPointMap");
    return camera ? camera->results().point_map() : PointMap();
}

QOB::ConfidenceMap QOB::X1::GetConfidenceMap() {
    Call call("X1::GetConfidenceMap");
    auto camera = live(*this, "X1::GetConfidenceMap");
    return camera ? camera->results().confidence_map() : ConfidenceMap();
}

namespace {

// A range getter: both out-values required, written from the camera's limits.
template <class T, class Pick>
bool range_of(const char* operation, const QOB::X1& handle, T* min_value, T* max_value,
              Pick&& pick) {
    Call call(operation, Args().pointer(min_value).pointer(max_value));
    if (!min_value || !max_value) return call.result(null_output(operation));
    return ask(call, handle, operation, [&](X1Camera& c) {
        if (call.writes_outputs()) {
            const auto range = pick(c.limits());
            *min_value = range.min;
            *max_value = range.max;
        }
        return true;
    });
}

}  // namespace

bool QOB::X1::GetExposureTimeRange(int* min_value, int* max_value) {
    return range_of("X1::GetExposureTimeRange", *this, min_value, max_value,
                    [](const camera::CameraLimits& l) { return l.exposure_ms; });
}

bool QOB::X1::GetGainRange(float* min_value, float* max_value) {
    return range_of("X1::GetGainRange", *this, min_value, max_value,
                    [](const camera::CameraLimits& l) { return l.gain_db; });
}

bool QOB::X1::GetGammaRange(float* min_value, float* max_value) {
    return range_of("X1::GetGammaRange", *this, min_value, max_value,
                    [](const camera::CameraLimits& l) { return l.gamma; });
}

bool QOB::X1::GetCameraTemperature(CameraTempSelector selector, float& temperature) {
    Call call("X1::GetCameraTemperature", Args().integer(selector).out());
    return ask(call, *this, "X1::GetCameraTemperature", [&](X1Camera& c) {
        float celsius = 0.0f;
        if (!c.temperature(selector, &celsius)) return false;
        if (call.writes_outputs()) temperature = celsius;
        return true;
    });
}

bool QOB::X1::SetBalanceRatio(BalanceSelector selector, float ratio) {
    Call call("X1::SetBalanceRatio", Args().integer(selector).real(ratio));
    return ask(call, *this, "X1::SetBalanceRatio",
               [&](X1Camera& c) { return c.set_balance(selector, ratio); });
}

bool QOB::X1::GetBalanceRatio(BalanceSelector selector, float* ratio) {
    const char* operation = "X1::GetBalanceRatio";
    Call call(operation, Args().integer(selector).pointer(ratio));
    if (!ratio) return call.result(null_output(operation));
    return ask(call, *this, operation, [&](X1Camera& c) {
        float value = 0.0f;
        if (!c.balance(selector, &value)) return false;
        if (call.writes_outputs()) *ratio = value;
        return true;
    });
}

bool QOB::X1::GetBalanceRange(BalanceSelector selector, float* min_value, float* max_value) {
    const char* operation = "X1::GetBalanceRange";
    Call call(operation, Args().integer(selector).pointer(min_value).pointer(max_value));
    if (!min_value || !max_value) return call.result(null_output(operation));
    return ask(call, *this, operation, [&](X1Camera& c) {
        if (!c.balance_range(selector)) return false;
        if (call.writes_outputs()) {
            *min_value = c.limits().balance_ratio.min;
            *max_value = c.limits().balance_ratio.max;
        }
        return true;
    });
}

bool QOB::X1::AutoWhiteBalance(int frames, const CaptureOptions& options, const ROI& roi) {
    Call call("X1::AutoWhiteBalance", Args().integer(frames).record(kOptions).roi(roi));
    return ask(call, *this, "X1::AutoWhiteBalance",
               [&](X1Camera& c) { return c.auto_white_balance(frames, options, roi); });
}

bool QOB::X1::GetExtrinsicMatrix(float* matrix) {
    const char* operation = "X1::GetExtrinsicMatrix";
    Call call(operation, Args().pointer(matrix));
    if (!matrix) return call.result(null_output(operation));
    return ask(call, *this, operation, [&](X1Camera& c) {
        if (call.writes_outputs()) {
            camera::Optics::extrinsic(c.optics().ref_to_projector, matrix);
        }
        return true;
    });
}

bool QOB::X1::GetIntrinsicParameters(float* camera_matrix, float* distortion) {
    const char* operation = "X1::GetIntrinsicParameters";
    Call call(operation, Args().pointer(camera_matrix).pointer(distortion));
    if (!camera_matrix || !distortion) return call.result(null_output(operation));
    return ask(call, *this, operation, [&](X1Camera& c) {
        if (call.writes_outputs()) c.optics().cameras.front().intrinsics(camera_matrix, distortion);
        return true;
    });
}

bool QOB::X1::SaveCaptureOptionParameters(const CaptureOptions& options) {
    Call call("X1::SaveCaptureOptionParameters", Args().record(kOptions));
    return ask(call, *this, "X1::SaveCaptureOptionParameters",
               [&](X1Camera& c) { return c.save_options(options); });
}

bool QOB::X1::LoadCaptureOptionParameters(CaptureOptions& options) {
    Call call("X1::LoadCaptureOptionParameters", Args().out());
    return ask(call, *this, "X1::LoadCaptureOptionParameters", [&](X1Camera& c) {
        CaptureOptions loaded;
        if (!c.load_options(&loaded)) return false;
        if (call.writes_outputs()) options = loaded;
        return true;
    });
}

namespace {

// A tuning call: the camera adjusts a copy, which replaces the caller's record on success.
template <class Tune>
bool tune(const Call& call, const QOB::X1& handle, const char* operation,
          QOB::X1::CaptureOptions& options, Tune&& t) {
    return ask(call, handle, operation, [&](X1Camera& c) {
        QOB::X1::CaptureOptions adjusted = options;
        if (!t(c, &adjusted)) return false;
        if (call.writes_outputs()) options = adjusted;
        return true;
    });
}

}  // namespace

bool QOB::X1::GetAutoCaptureSetting(CaptureOptions& options, const ROI& roi) {
    Call call("X1::GetAutoCaptureSetting", Args().record(kOptions).roi(roi));
    return tune(call, *this, "X1::GetAutoCaptureSetting", options,
                [&](X1Camera& c, CaptureOptions* o) { return c.auto_capture_setting(o, roi); });
}

bool QOB::X1::GetAutoHdrCaptureSetting(CaptureOptions& options, const ROI& roi) {
    Call call("X1::GetAutoHdrCaptureSetting", Args().record(kOptions).roi(roi));
    return tune(call, *this, "X1::GetAutoHdrCaptureSetting", options,
                [&](X1Camera& c, CaptureOptions* o) { return c.auto_hdr_setting(o, roi); });
}

bool QOB::X1::GetAutoNoiseRemovalSetting(CaptureOptions& options) {
    Call call("X1::GetAutoNoiseRemovalSetting", Args().record(kOptions));
    return tune(call, *this, "X1::GetAutoNoiseRemovalSetting", options,
                [](X1Camera& c, CaptureOptions* o) { return c.auto_noise_removal_setting(o); });
}

bool QOB::X1::LoadSettingFromFile(const char* file_name) {
    Call call("X1::LoadSettingFromFile", Args().text(file_name));
    return ask(call, *this, "X1::LoadSettingFromFile",
               [&](X1Camera& c) { return c.load_settings(file_name); });
}

bool QOB::X1::SaveSettingToFile(const char* file_name) {
    Call call("X1::SaveSettingToFile", Args().text(file_name));
    return ask(call, *this, "X1::SaveSettingToFile",
               [&](X1Camera& c) { return c.save_settings(file_name); });
}

bool QOB::X1::CheckRoi(ROI roi) {
    Call call("X1::CheckRoi", Args().roi(roi));
    return ask(call, *this, "X1::CheckRoi",
               [&](X1Camera& c) { return c.check_roi("X1::CheckRoi", roi); });
}

QOB::ROI QOB::X1::AutoAdjustRoi(ROI roi) {
    Call call("X1::AutoAdjustRoi", Args().roi(roi));
    auto camera = live(*this, "X1::AutoAdjustRoi");
    return camera ? camera->adjust_roi(roi) : roi;
}

bool QOB::X1::GetRoiRange(ROIRange& range) {
    Call call("X1::GetRoiRange", Args().out());
    return ask(call, *this, "X1::GetRoiRange", [&](X1Camera& c) {
        if (call.writes_outputs()) range = c.roi_range();
        return true;
    });
}

bool QOB::X1::OpenProtectiveCover() {
    Call call("X1::OpenProtectiveCover");
    return ask(call, *this, "X1::OpenProtectiveCover",
               [](X1Camera& c) { return c.move_cover("X1::OpenProtectiveCover", true, true); });
}

bool QOB::X1::CloseProtectiveCover() {
    Call call("X1::CloseProtectiveCover");
    return ask(call, *this, "X1::CloseProtectiveCover",
               [](X1Camera& c) { return c.move_cover("X1::CloseProtectiveCover", false, true); });
}

bool QOB::X1::ResetProtectiveCover() {
    Call call("X1::ResetProtectiveCover");
    return ask(call, *this, "X1::ResetProtectiveCover",
               [](X1Camera& c) { return c.move_cover("X1::ResetProtectiveCover", false, true); });
}

bool QOB::X1::OpenProtectiveCoverAsync() {
    Call call("X1::OpenProtectiveCoverAsync");
    return ask(call, *this, "X1::OpenProtectiveCoverAsync", [](X1Camera& c) {
        return c.move_cover("X1::OpenProtectiveCoverAsync", true, false);
    });
}

bool QOB::X1::CloseProtectiveCoverAsync() {
    Call call("X1::CloseProtectiveCoverAsync");
    return ask(call, *this, "X1::CloseProtectiveCoverAsync", [](X1Camera& c) {
        return c.move_cover("X1::CloseProtectiveCoverAsync", false, false);
    });
}

bool QOB::X1::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    const char* operation = "X1::GetProtectiveCoverStatus";
    Call call(operation, Args().out());
    return ask(call, *this, operation, [&](X1Camera& c) {
        ProtectiveCoverStatus now = ProtectiveCoverStatus_Unknown;
        if (!c.cover_status(operation, &now)) return false;
        if (call.writes_outputs()) status = now;
        return true;
    });
}
