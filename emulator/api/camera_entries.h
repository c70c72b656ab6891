// How the QOB::X1 and QOB::X2 entry points are written, and those the two classes share, written
// once. An entry point journals its call, checks its out-parameters, finds the camera (by
// camera/camera_handles.h), asks it (camera/camera_model.h and the model's own class) and writes
// its outputs unless an injected answer says untouched.
//
// In a body, `cam` is the camera, `call` the journalled call and `operation` its name
// ("X1::Capture"). api/x1.cpp and api/x2.cpp expand QOB_CAMERA_SHARED_ENTRIES for their class and
// write the model's own entry points with the same macros.
#pragma once

#include <memory>
#include <string>

#include "QOB/QOB.h"
#include "camera/camera_handles.h"
#include "core/call.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"

namespace qobemu {
namespace api {

// Generates camera entry points for a model class from macros, so that the order of checks is the
// same in each expansion. QOB_CAMERA_ASK and QOB_CAMERA_RANGE expand to QOB_CAMERA_ASK_OUT, and
// QOB_CAMERA_TUNE goes through QOB_CAMERA_ASK, so a change to QOB_CAMERA_ASK_OUT reaches them all.
// That macro wraps the body in a lambda and passes it to ask, which finds the camera and runs it.
// The lambda captures the entry point's parameters and call by reference, so it has to run before
// the entry point returns. QOB_CAMERA_GET, Destroy, IsValid and Close do not use ask.
inline bool null_output(const char* operation) {
    // The value of fail becomes the answer of the operation, so it has to be false. The text names
    // the operation but not the pointer: GetGainRange on X1 yields "X1::GetGainRange: an out-value
    // is null" whether min_value, max_value or both are missing. This is reached before the camera
    // is looked up, so a null pointer given along with a dead handle is reported as a bad
    // argument. Through QOB_CAMERA_ASK the Present condition is the constant true and this
    // function is not reached; such bodies take references or plain values, or leave checking a
    // pointer to the camera.
    return fail(kInvalidArgument, std::string(operation) + ": an out-value is null");
}

// The body of a bool operation that asks the camera: the result, overridden as injected.
template <class Handle, class F>
bool ask(const Call& call, const Handle& handle, const char* operation, F&& f) {
    // Handle is a template parameter and the lambda takes auto&, so the same body compiles for
    // both models even though their handles lead to different camera classes. The lookup result
    // stays in a local until f has returned, which keeps whatever it holds in place while the body
    // runs. The body receives the dereferenced camera and writes cam.open(), whereas a
    // QOB_CAMERA_GET expression works on the lookup result itself and writes cam->results(). Keep
    // that difference in mind when moving an entry point from one macro to the other.
    auto camera = camera::find_camera(handle, operation);
    // The && keeps f from running without a camera; the operation then answers false. Otherwise
    // the bool from f is the answer, so each body must end in a return. Because call.result comes
    // after f, it can replace the answer but cannot take back what f wrote, which is why bodies
    // that fill outputs test call.writes_outputs() themselves. QOB_CAMERA_TUNE shows the order to
    // keep: copy options to tuned, let the camera adjust tuned, return false if that fails, and
    // only then assign options, so a failed call leaves the caller's record as it was.
    return call.result(camera && f(*camera));
}

}  // namespace api
}  // namespace qobemu

// A bool entry point that asks the camera, its out-pointers checked first: Present is true when
// every out-pointer is given.
#define QOB_CAMERA_ASK_OUT(Model, Signature, Name, ArgsExpr, Present, ...)                       \
    bool QOB::Model::Signature {                                                                  \
        const char* operation = #Model "::" #Name;                                                \
        qobemu::Call call(operation, ArgsExpr);                                                   \
        if (!(Present)) return call.result(qobemu::api::null_output(operation));                  \
        return qobemu::api::ask(call, *this, operation, [&](auto& cam) -> bool {              \
            (void)cam;                                                                            \
            __VA_ARGS__                                                                           \
        });                                                                                       \
    }

// A bool entry point that asks the camera.
#define QOB_CAMERA_ASK(Model, Signature, Name, ArgsExpr, ...) \
    QOB_CAMERA_ASK_OUT(Model, Signature, Name, ArgsExpr, true, __VA_ARGS__)

// An entry point that returns what the camera gives, or Fallback when the handle names none.
#define QOB_CAMERA_GET(Model, Result, Signature, Name, ArgsExpr, Fallback, ...) \
    Result QOB::Model::Signature {                                              \
        const char* operation = #Model "::" #Name;                              \
        qobemu::Call call(operation, ArgsExpr);                                 \
        auto cam = qobemu::camera::find_camera(*this, operation);               \
        return cam ? (__VA_ARGS__) : (Fallback);                                \
    }

// A range getter: both out-values required, written from the camera's limits.
#define QOB_CAMERA_RANGE(Model, Name, Type, Limit)                                               \
    QOB_CAMERA_ASK_OUT(Model, Name(Type* min_value, Type* max_value), Name,                      \
                       qobemu::Args().pointer(min_value).pointer(max_value),                     \
                       min_value && max_value, if (call.writes_outputs()) {                      \
                           *min_value = cam.limits().Limit.min;                                  \
                           *max_value = cam.limits().Limit.max;                                  \
                       } return true;)

// A tuning call: the camera adjusts a copy, which replaces the caller's record on success.
#define QOB_CAMERA_TUNE(Model, Signature, Name, ArgsExpr, ...)                   \
    QOB_CAMERA_ASK(Model, Signature, Name, ArgsExpr, CaptureOptions tuned = options; \
                   if (!cam.__VA_ARGS__) return false;                           \
                   if (call.writes_outputs()) options = tuned; return true;)

// The entry points both classes have, each the same call of the camera.
#define QOB_CAMERA_SHARED_ENTRIES(Model)                                                          \
    void QOB::Model::Destroy(Model& camera) {                                                     \
        qobemu::Call call(#Model "::Destroy", qobemu::Args().handle(qobemu::value_of(camera)));   \
        if (qobemu::camera::destroy_camera(camera) && call.writes_outputs()) camera = Model();    \
    }                                                                                             \
    /* Checking a handle keeps the last error, so a failed Create's reason survives the check. */ \
    bool QOB::Model::IsValid() {                                                                  \
        qobemu::Call call(#Model "::IsValid", qobemu::Call::kKeepsError);                         \
        return call.result(qobemu::camera::is_live(*this));                                       \
    }                                                                                             \
    void QOB::Model::Close() {                                                                    \
        qobemu::Call call(#Model "::Close");                                                      \
        if (auto camera = qobemu::camera::find_camera(*this, #Model "::Close")) camera->close();  \
    }                                                                                             \
    QOB_CAMERA_ASK(Model, Open(), Open, qobemu::Args(), return cam.open();)                       \
    QOB_CAMERA_ASK(Model, IsOpen(), IsOpen, qobemu::Args(), return cam.is_open();)                \
    QOB_CAMERA_ASK(Model, IsPhysicallyConnected(), IsPhysicallyConnected, qobemu::Args(),         \
                   return cam.connected();)                                                       \
    QOB_CAMERA_ASK(Model, Capture(const CaptureOptions& options), Capture,                        \
                   qobemu::Args().record(#Model "::CaptureOptions"),                              \
                   return cam.capture(operation, &options);)                                      \
    QOB_CAMERA_ASK(Model, Capture(), Capture, qobemu::Args(),                                     \
                   return cam.capture(operation, nullptr);)                                       \
    QOB_CAMERA_ASK(Model, SetBandwidth(float bandwidth), SetBandwidth,                            \
                   qobemu::Args().real(bandwidth), return cam.set_bandwidth(bandwidth);)          \
    QOB_CAMERA_ASK(Model, SetCustomTransformation(const CustomTransformOptions& transform),        \
                   SetCustomTransformation,                                                       \
                   qobemu::Args().record(#Model "::CustomTransformOptions"),                      \
                   return cam.set_custom_transform(transform);)                                   \
    QOB_CAMERA_ASK(Model, GetCustomTransformation(CustomTransformOptions& transform),             \
                   GetCustomTransformation, qobemu::Args().out(),                                 \
                   if (call.writes_outputs()) transform = cam.custom_transform(); return true;)   \
    QOB_CAMERA_GET(Model, QOB::PointMap, GetPointMap(), GetPointMap, qobemu::Args(), PointMap(),  \
                   cam->results().point_map())                                                    \
    QOB_CAMERA_GET(Model, QOB::DepthMap, GetDepthMap(), GetDepthMap, qobemu::Args(), DepthMap(),  \
                   cam->results().depth_map())                                                    \
    QOB_CAMERA_GET(Model, QOB::ConfidenceMap, GetConfidenceMap(), GetConfidenceMap,               \
                   qobemu::Args(), ConfidenceMap(), cam->results().confidence_map())              \
    QOB_CAMERA_RANGE(Model, GetExposureTimeRange, int, exposure_ms)                               \
    QOB_CAMERA_RANGE(Model, GetGainRange, float, gain_db)                                         \
    QOB_CAMERA_RANGE(Model, GetGammaRange, float, gamma)                                          \
    QOB_CAMERA_ASK(Model, AutoWhiteBalance(int frames, const CaptureOptions& options,             \
                                           const ROI& roi),                                       \
                   AutoWhiteBalance,                                                              \
                   qobemu::Args().integer(frames).record(#Model "::CaptureOptions").roi(roi),     \
                   return cam.auto_white_balance(frames, options, roi);)                          \
    QOB_CAMERA_ASK(Model, SaveCaptureOptionParameters(const CaptureOptions& options),             \
                   SaveCaptureOptionParameters, qobemu::Args().record(#Model "::CaptureOptions"), \
                   return cam.save_options(options);)                                             \
    QOB_CAMERA_ASK(Model, LoadCaptureOptionParameters(CaptureOptions& options),                   \
                   LoadCaptureOptionParameters, qobemu::Args().out(), CaptureOptions loaded;      \
                   if (!cam.load_options(&loaded)) return false;                                  \
                   if (call.writes_outputs()) options = loaded; return true;)                     \
    QOB_CAMERA_TUNE(Model, GetAutoCaptureSetting(CaptureOptions& options, const ROI& roi),        \
                    GetAutoCaptureSetting,                                                        \
                    qobemu::Args().record(#Model "::CaptureOptions").roi(roi),                    \
                    auto_capture_setting(&tuned, roi))                                            \
    QOB_CAMERA_TUNE(Model, GetAutoHdrCaptureSetting(CaptureOptions& options, const ROI& roi),     \
                    GetAutoHdrCaptureSetting,                                                     \
                    qobemu::Args().record(#Model "::CaptureOptions").roi(roi),                    \
                    auto_hdr_setting(&tuned, roi))                                                \
    QOB_CAMERA_TUNE(Model, GetAutoNoiseRemovalSetting(CaptureOptions& options),                   \
                    GetAutoNoiseRemovalSetting, qobemu::Args().record(#Model "::CaptureOptions"), \
                    auto_noise_removal_setting(&tuned))                                           \
    QOB_CAMERA_ASK(Model, LoadSettingFromFile(const char* file_name), LoadSettingFromFile,        \
                   qobemu::Args().text(file_name), return cam.load_settings(file_name);)          \
    QOB_CAMERA_ASK(Model, SaveSettingToFile(const char* file_name), SaveSettingToFile,            \
                   qobemu::Args().text(file_name), return cam.save_settings(file_name);)          \
    QOB_CAMERA_ASK(Model, CheckRoi(ROI roi), CheckRoi, qobemu::Args().roi(roi),                   \
                   return cam.check_roi(operation, roi);)                                         \
    QOB_CAMERA_GET(Model, QOB::ROI, AutoAdjustRoi(ROI roi), AutoAdjustRoi,                        \
                   qobemu::Args().roi(roi), roi, cam->adjust_roi(roi))                            \
    QOB_CAMERA_ASK(Model, GetRoiRange(ROIRange& range), GetRoiRange, qobemu::Args().out(),        \
                   if (call.writes_outputs()) range = cam.roi_range(); return true;)              \
    QOB_CAMERA_ASK(Model, OpenProtectiveCover(), OpenProtectiveCover, qobemu::Args(),             \
                   return cam.move_cover(operation, true, true);)                                 \
    QOB_CAMERA_ASK(Model, CloseProtectiveCover(), CloseProtectiveCover, qobemu::Args(),           \
                   return cam.move_cover(operation, false, true);)                                \
    QOB_CAMERA_ASK(Model, ResetProtectiveCover(), ResetProtectiveCover, qobemu::Args(),           \
                   return cam.move_cover(operation, false, true);)                                \
    QOB_CAMERA_ASK(Model, OpenProtectiveCoverAsync(), OpenProtectiveCoverAsync, qobemu::Args(),   \
                   return cam.move_cover(operation, true, false);)                                \
    QOB_CAMERA_ASK(Model, CloseProtectiveCoverAsync(), CloseProtectiveCoverAsync, qobemu::Args(), \
                   return cam.move_cover(operation, false, false);)                               \
    QOB_CAMERA_ASK(Model, GetProtectiveCoverStatus(ProtectiveCoverStatus& status),                \
                   GetProtectiveCoverStatus, qobemu::Args().out(),                                \
                   ProtectiveCoverStatus now = ProtectiveCoverStatus_Unknown;                     \
                   if (!cam.cover_status(operation, &now)) return false;                          \
                   if (call.writes_outputs()) status = now; return true;)
