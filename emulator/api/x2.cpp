// QOB::X2 entry points: journal, check the out-parameters, find the camera, delegate to it
// (camera/x2_camera.h), and write outputs unless an injected answer says untouched.
#include <algorithm>
#include <memory>
#include <string>

#include "camera/x2_camera.h"
#include "camera/x2_handles.h"
#include "core/call.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "QOB/QOB.h"

using namespace qobemu;
using camera::X2Camera;

namespace {

constexpr const char* kOptions = "X2::CaptureOptions";
constexpr const char* kTransform = "X2::CustomTransformOptions";

bool null_output(const char* operation) {
    return fail(kInvalidArgument, std::string(operation) + ": an out-value is null");
}

// The body of a bool operation that asks the camera: the result, overridden as injected.
template <class F>
bool ask(const Call& call, const QOB::X2& handle, const char* operation, F&& f) {
    std::shared_ptr<X2Camera> camera = camera::find_x2(handle, operation);
    return call.result(camera && f(*camera));
}

template <class T, class Pick>
bool range_of(const Call& call, const char* operation, const QOB::X2& handle, T* min_value,
              T* max_value, Pick&& pick) {
    if (!min_value || !max_value) return call.result(null_output(operation));
    return ask(call, handle, operation, [&](X2Camera& c) {
        if (call.writes_outputs()) {
            const auto range = pick(c.limits());
            *min_value = range.min;
            *max_value = range.max;
        }
        return true;
    });
}

}  // namespace

QOB::X2 QOB::X2::Create(const Device& device) {
    Call call("X2::Create", Args().handle(value_of(device)));
    return camera::create_x2(device);
}

void QOB::X2::Destroy(X2& camera) {
    Call call("X2::Destroy", Args().handle(value_of(camera)));
    if (camera::destroy_x2(camera) && call.writes_outputs()) camera = X2();
}

// Checking a handle keeps the last error, so a failed Create's reason survives the check.
bool QOB::X2::IsValid() {
    Call call("X2::IsValid", Call::kKeepsError);
    return call.result(camera::x2_is_live(*this));
}

// One entry point that asks the camera: its journal line, then Body with the camera as `cam`.
#define QOB_X2_ASK(Signature, Name, ArgsExpr, ...)                      \
    bool QOB::X2::Signature {                                           \
        const char* operation = "X2::" #Name;                           \
        Call call(operation, ArgsExpr);                                 \
        return ask(call, *this, operation, [&](X2Camera& cam) -> bool { \
            (void)cam;                                                  \
            __VA_ARGS__                                                 \
        });                                                             \
    }

QOB_X2_ASK(Open(), Open, Args(), return cam.open();)
QOB_X2_ASK(IsOpen(), IsOpen, Args(), return cam.is_open();)
QOB_X2_ASK(IsPhysicallyConnected(), IsPhysicallyConnected, Args(), return cam.connected();)
QOB_X2_ASK(Capture(const CaptureOptions& o), Capture, Args().record(kOptions),
           return cam.capture(operation, &o);)
QOB_X2_ASK(Capture(), Capture, Args(), return cam.capture(operation, nullptr);)
QOB_X2_ASK(StartFixedLineScan(const CaptureOptions& o), StartFixedLineScan, Args().record(kOptions),
           return cam.start_line_scan(operation, &o);)
QOB_X2_ASK(StartFixedLineScan(), StartFixedLineScan, Args(),
           return cam.start_line_scan(operation, nullptr);)
// The point map handle is passed by reference: the journal shows which handle the SDK may replace.
QOB_X2_ASK(GetFixedLineScanPointMap(PointMap& pm), GetFixedLineScanPointMap,
           Args().handle(value_of(pm)), if (call.writes_outputs()) pm = cam.line_scan_map();
           return true;)
QOB_X2_ASK(StopFixedLineScan(), StopFixedLineScan, Args(), return cam.stop_line_scan();)
QOB_X2_ASK(Capture2D(CameraID c, const CaptureOptions& o), Capture2D,
           Args().integer(c).record(kOptions), return cam.capture_2d(operation, c, &o);)
QOB_X2_ASK(Capture2D(CameraID c), Capture2D, Args().integer(c),
           return cam.capture_2d(operation, c, nullptr);)
QOB_X2_ASK(SetBandwidth(float bandwidth), SetBandwidth, Args().real(bandwidth),
           return cam.set_bandwidth(bandwidth);)
QOB_X2_ASK(SetCustomTransformation(const CustomTransformOptions& t), SetCustomTransformation,
           Args().record(kTransform), return cam.set_custom_transform(t);)
QOB_X2_ASK(GetCustomTransformation(CustomTransformOptions& t), GetCustomTransformation,
           Args().out(), if (call.writes_outputs()) t = cam.custom_transform();
           return true;)
QOB_X2_ASK(AutoWhiteBalance(int n, const CaptureOptions& o, const ROI& roi), AutoWhiteBalance,
           Args().integer(n).record(kOptions).roi(roi), return cam.auto_white_balance(n, o, roi);)
QOB_X2_ASK(GetExtrinsicMatrix(CameraID c, float* m), GetExtrinsicMatrix,
           Args().integer(c).pointer(m), float out[16];
           if (!m) return null_output(operation); if (!cam.extrinsic(c, out)) return false;
           if (call.writes_outputs()) std::copy(out, out + 16, m); return true;)
QOB_X2_ASK(
    GetIntrinsicParameters(CameraID c, float* k, float* d), GetIntrinsicParameters,
    Args().integer(c).pointer(k).pointer(d), float kk[9];
    float dd[5]; if (!k || !d) return null_output(operation);
    if (!cam.intrinsics(c, kk, dd)) return false; if (call.writes_outputs()) {
        std::copy(kk, kk + 9, k);
        std::copy(dd, dd + 5, d);
    } return true;)
QOB_X2_ASK(GetCameraTemperature(CameraID c, CameraTempSelector s, float& t), GetCameraTemperature,
           Args().integer(c).integer(s).out(), float now = 0.0f;
           if (!cam.temperature(c, s, &now)) return false; if (call.writes_outputs()) t = now;
           return true;)
QOB_X2_ASK(SaveCaptureOptionParameters(const CaptureOptions& o), SaveCaptureOptionParameters,
           Args().record(kOptions), return cam.save_options(o);)
QOB_X2_ASK(LoadCaptureOptionParameters(CaptureOptions& o), LoadCaptureOptionParameters,
           Args().out(), CaptureOptions loaded;
           if (!cam.load_options(&loaded)) return false; if (call.writes_outputs()) o = loaded;
           return true;)
QOB_X2_ASK(GetAutoCaptureSetting(CaptureOptions& o, const ROI& roi), GetAutoCaptureSetting,
           Args().record(kOptions).roi(roi), CaptureOptions tuned = o;
           if (!cam.auto_capture_setting(&tuned, roi)) return false;
           if (call.writes_outputs()) o = tuned; return true;)
QOB_X2_ASK(GetAutoHdrCaptureSetting(CaptureOptions& o, const ROI& roi), GetAutoHdrCaptureSetting,
           Args().record(kOptions).roi(roi), CaptureOptions tuned = o;
           if (!cam.auto_hdr_setting(&tuned, roi)) return false;
           if (call.writes_outputs()) o = tuned; return true;)
QOB_X2_ASK(GetAutoNoiseRemovalSetting(CaptureOptions& o), GetAutoNoiseRemovalSetting,
           Args().record(kOptions), CaptureOptions tuned = o;
           if (!cam.auto_noise_removal_setting(&tuned)) return false;
           if (call.writes_outputs()) o = tuned; return true;)
QOB_X2_ASK(LoadSettingFromFile(const char* f), LoadSettingFromFile, Args().text(f),
           return cam.load_settings(f);)
QOB_X2_ASK(SaveSettingToFile(const char* f), SaveSettingToFile, Args().text(f),
           return cam.save_settings(f);)
QOB_X2_ASK(CheckRoi(ROI roi), CheckRoi, Args().roi(roi), return cam.check_roi(operation, roi);)
QOB_X2_ASK(GetRoiRange(ROIRange& r), GetRoiRange, Args().out(),
           if (call.writes_outputs()) r = cam.roi_range();
           return true;)
QOB_X2_ASK(OpenProtectiveCover(), OpenProtectiveCover, Args(),
           return cam.move_cover(operation, true, true);)
QOB_X2_ASK(CloseProtectiveCover(), CloseProtectiveCover, Args(),
           return cam.move_cover(operation, false, true);)
QOB_X2_ASK(ResetProtectiveCover(), ResetProtectiveCover, Args(),
           return cam.move_cover(operation, false, true);)
QOB_X2_ASK(OpenProtectiveCoverAsync(), OpenProtectiveCoverAsync, Args(),
           return cam.move_cover(operation, true, false);)
QOB_X2_ASK(CloseProtectiveCoverAsync(), CloseProtectiveCoverAsync, Args(),
           return cam.move_cover(operation, false, false);)
QOB_X2_ASK(GetProtectiveCoverStatus(ProtectiveCoverStatus& status), GetProtectiveCoverStatus,
           Args().out(), ProtectiveCoverStatus now = ProtectiveCoverStatus_Unknown;
           if (!cam.cover_status(operation, &now)) return false;
           if (call.writes_outputs()) status = now; return true;)

#undef QOB_X2_ASK

bool QOB::X2::GetExposureTimeRange(int* a, int* b) {
    Call call("X2::GetExposureTimeRange", Args().pointer(a).pointer(b));
    return range_of(call, "X2::GetExposureTimeRange", *this, a, b,
                    [](const camera::CameraLimits& l) { return l.exposure_ms; });
}

bool QOB::X2::GetGainRange(float* a, float* b) {
    Call call("X2::GetGainRange", Args().pointer(a).pointer(b));
    return range_of(call, "X2::GetGainRange", *this, a, b,
                    [](const camera::CameraLimits& l) { return l.gain_db; });
}

bool QOB::X2::GetGammaRange(float* a, float* b) {
    Call call("X2::GetGammaRange", Args().pointer(a).pointer(b));
    return range_of(call, "X2::GetGammaRange", *this, a, b,
                    [](const camera::CameraLimits& l) { return l.gamma; });
}

void QOB::X2::Close() {
    Call call("X2::Close");
    if (auto camera = camera::find_x2(*this, "X2::Close")) camera->close_x2();
}

QOB::ROI QOB::X2::AutoAdjustRoi(ROI roi) {
    Call call("X2::AutoAdjustRoi", Args().roi(roi));
    auto camera = camera::find_x2(*this, "X2::AutoAdjustRoi");
    return camera ? camera->adjust_roi(roi) : roi;
}

QOB::PointMap QOB::X2::GetFixedLineScanPointMap() {
    Call call("X2::GetFixedLineScanPointMap");
    auto camera = camera::find_x2(*this, "X2::GetFixedLineScanPointMap");
    return camera ? camera->line_scan_map() : PointMap();
}

QOB::Image QOB::X2::GetImage(CameraID id) {
    Call call("X2::GetImage", Args().integer(id));
    auto camera = camera::find_x2(*this, "X2::GetImage");
    return camera ? camera->image(id) : Image();
}

QOB::PointMap QOB::X2::GetPointMap() {
    Call call("X2::GetPointMap");
    auto camera = camera::find_x2(*this, "X2::GetPointMap");
    return camera ? camera->results().point_map() : PointMap();
}

QOB::ConfidenceMap QOB::X2::GetConfidenceMap() {
    Call call("X2::GetConfidenceMap");
    auto camera = camera::find_x2(*this, "X2::GetConfidenceMap");
    return camera ? camera->results().confidence_map() : ConfidenceMap();
}

QOB::CorrespondMap QOB::X2::GetCorrespondMap() {
    Call call("X2::GetCorrespondMap");
    auto camera = camera::find_x2(*this, "X2::GetCorrespondMap");
    return camera ? camera->results().correspond_map() : CorrespondMap();
}

QOB::DepthMap QOB::X2::GetDepthMap() {
    Call call("X2::GetDepthMap");
    auto camera = camera::find_x2(*this, "X2::GetDepthMap");
    return camera ? camera->results().depth_map() : DepthMap();
}
