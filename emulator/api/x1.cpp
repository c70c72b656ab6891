// QOB::X1 entry points. Placeholder bodies: each call is journalled and answers as injected, and
// otherwise fails as not implemented, until the camera lands.
#include <string>

#include "core/call.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "sdk/QOB.h"

using namespace qobemu;

namespace {

constexpr const char* kOptions = "X1::CaptureOptions";
constexpr const char* kTransform = "X1::CustomTransformOptions";

bool not_yet(const Call& call, const char* operation) {
    fail(kNotImplemented, std::string(operation) + ": not implemented yet");
    return call.result(false);
}

}  // namespace

QOB::X1 QOB::X1::Create(const Device& device, CameraID camera) {
    Call call("X1::Create", Args().handle(value_of(device)).integer(camera));
    not_yet(call, "X1::Create");
    return X1();
}

void QOB::X1::Destroy(X1& camera) {
    Call call("X1::Destroy", Args().handle(value_of(camera)));
    not_yet(call, "X1::Destroy");
}

#define QOB_X1_STUB(Signature, Name, ArgsExpr)      \
    bool QOB::X1::Signature {                       \
        Call call("X1::" #Name, ArgsExpr);          \
        return not_yet(call, "X1::" #Name);         \
    }

QOB_X1_STUB(Open(), Open, Args())
QOB_X1_STUB(IsOpen(), IsOpen, Args())
QOB_X1_STUB(IsValid(), IsValid, Args())
QOB_X1_STUB(IsPhysicallyConnected(), IsPhysicallyConnected, Args())
QOB_X1_STUB(Capture(const CaptureOptions&), Capture, Args().record(kOptions))
QOB_X1_STUB(Capture(), Capture, Args())
QOB_X1_STUB(Capture2D(const CaptureOptions&), Capture2D, Args().record(kOptions))
QOB_X1_STUB(Capture2D(), Capture2D, Args())
QOB_X1_STUB(SetBandwidth(float bandwidth), SetBandwidth, Args().real(bandwidth))
QOB_X1_STUB(SetCustomTransformation(const CustomTransformOptions&), SetCustomTransformation,
            Args().record(kTransform))
QOB_X1_STUB(GetCustomTransformation(CustomTransformOptions&), GetCustomTransformation, Args().out())
QOB_X1_STUB(GetExposureTimeRange(int* a, int* b), GetExposureTimeRange,
            Args().pointer(a).pointer(b))
QOB_X1_STUB(GetGainRange(float* a, float* b), GetGainRange, Args().pointer(a).pointer(b))
QOB_X1_STUB(GetGammaRange(float* a, float* b), GetGammaRange, Args().pointer(a).pointer(b))
QOB_X1_STUB(GetCameraTemperature(CameraTempSelector s, float&), GetCameraTemperature,
            Args().integer(s).out())
QOB_X1_STUB(SetBalanceRatio(BalanceSelector s, float r), SetBalanceRatio, Args().integer(s).real(r))
QOB_X1_STUB(GetBalanceRatio(BalanceSelector s, float* r), GetBalanceRatio,
            Args().integer(s).pointer(r))
QOB_X1_STUB(GetBalanceRange(BalanceSelector s, float* a, float* b), GetBalanceRange,
            Args().integer(s).pointer(a).pointer(b))
QOB_X1_STUB(AutoWhiteBalance(int n, const CaptureOptions&, const ROI& roi), AutoWhiteBalance,
            Args().integer(n).record(kOptions).roi(roi))
QOB_X1_STUB(GetExtrinsicMatrix(float* m), GetExtrinsicMatrix, Args().pointer(m))
QOB_X1_STUB(GetIntrinsicParameters(float* k, float* d), GetIntrinsicParameters,
            Args().pointer(k).pointer(d))
QOB_X1_STUB(SaveCaptureOptionParameters(const CaptureOptions&), SaveCaptureOptionParameters,
            Args().record(kOptions))
QOB_X1_STUB(LoadCaptureOptionParameters(CaptureOptions&), LoadCaptureOptionParameters, Args().out())
QOB_X1_STUB(GetAutoCaptureSetting(CaptureOptions&, const ROI& roi), GetAutoCaptureSetting,
            Args().record(kOptions).roi(roi))
QOB_X1_STUB(GetAutoHdrCaptureSetting(CaptureOptions&, const ROI& roi), GetAutoHdrCaptureSetting,
            Args().record(kOptions).roi(roi))
QOB_X1_STUB(GetAutoNoiseRemovalSetting(CaptureOptions&), GetAutoNoiseRemovalSetting,
            Args().record(kOptions))
QOB_X1_STUB(LoadSettingFromFile(const char* f), LoadSettingFromFile, Args().text(f))
QOB_X1_STUB(SaveSettingToFile(const char* f), SaveSettingToFile, Args().text(f))
QOB_X1_STUB(CheckRoi(ROI roi), CheckRoi, Args().roi(roi))
QOB_X1_STUB(GetRoiRange(ROIRange&), GetRoiRange, Args().out())
QOB_X1_STUB(OpenProtectiveCover(), OpenProtectiveCover, Args())
QOB_X1_STUB(CloseProtectiveCover(), CloseProtectiveCover, Args())
QOB_X1_STUB(ResetProtectiveCover(), ResetProtectiveCover, Args())
QOB_X1_STUB(OpenProtectiveCoverAsync(), OpenProtectiveCoverAsync, Args())
QOB_X1_STUB(CloseProtectiveCoverAsync(), CloseProtectiveCoverAsync, Args())
QOB_X1_STUB(GetProtectiveCoverStatus(ProtectiveCoverStatus&), GetProtectiveCoverStatus, Args().out())

void QOB::X1::Close() {
    Call call("X1::Close");
    not_yet(call, "X1::Close");
}

QOB::ROI QOB::X1::AutoAdjustRoi(ROI roi) {
    Call call("X1::AutoAdjustRoi", Args().roi(roi));
    not_yet(call, "X1::AutoAdjustRoi");
    return roi;
}

QOB::Image QOB::X1::GetImage() {
    Call call("X1::GetImage");
    not_yet(call, "X1::GetImage");
    return Image();
}

QOB::DepthMap QOB::X1::GetDepthMap() {
    Call call("X1::GetDepthMap");
    not_yet(call, "X1::GetDepthMap");
    return DepthMap();
}

QOB::PointMap QOB::X1::GetPointMap() {
    Call call("X1::GetPointMap");
    not_yet(call, "X1::GetPointMap");
    return PointMap();
}

QOB::ConfidenceMap QOB::X1::GetConfidenceMap() {
    Call call("X1::GetConfidenceMap");
    not_yet(call, "X1::GetConfidenceMap");
    return ConfidenceMap();
}
