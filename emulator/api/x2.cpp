// QOB::X2 entry points. Placeholder bodies: each call is journalled and answers as injected, and
// otherwise fails as not implemented, until the two-camera device lands.
#include <string>

#include "core/call.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "sdk/QOB.h"

using namespace qobemu;

namespace {

constexpr const char* kOptions = "X2::CaptureOptions";
constexpr const char* kTransform = "X2::CustomTransformOptions";

bool not_yet(const Call& call, const char* operation) {
    fail(kNotImplemented, std::string(operation) + ": not implemented yet");
    return call.result(false);
}

}  // namespace

QOB::X2 QOB::X2::Create(const Device& device) {
    Call call("X2::Create", Args().handle(value_of(device)));
    not_yet(call, "X2::Create");
    return X2();
}

void QOB::X2::Destroy(X2& camera) {
    Call call("X2::Destroy", Args().handle(value_of(camera)));
    not_yet(call, "X2::Destroy");
}

// Checking a handle keeps the last error, so a failed Create's reason survives the check.
bool QOB::X2::IsValid() {
    Call call("X2::IsValid", Call::kKeepsError);
    return call.result(false);
}

#define QOB_X2_STUB(Signature, Name, ArgsExpr) \
    bool QOB::X2::Signature {                  \
        Call call("X2::" #Name, ArgsExpr);     \
        return not_yet(call, "X2::" #Name);    \
    }

QOB_X2_STUB(Open(), Open, Args())
QOB_X2_STUB(IsOpen(), IsOpen, Args())
QOB_X2_STUB(IsPhysicallyConnected(), IsPhysicallyConnected, Args())
QOB_X2_STUB(Capture(const CaptureOptions&), Capture, Args().record(kOptions))
QOB_X2_STUB(Capture(), Capture, Args())
QOB_X2_STUB(StartFixedLineScan(const CaptureOptions&), StartFixedLineScan, Args().record(kOptions))
QOB_X2_STUB(StartFixedLineScan(), StartFixedLineScan, Args())
// The point map handle is passed by reference: the journal shows which handle the SDK may replace.
QOB_X2_STUB(GetFixedLineScanPointMap(PointMap& pm), GetFixedLineScanPointMap,
            Args().handle(value_of(pm)))
QOB_X2_STUB(StopFixedLineScan(), StopFixedLineScan, Args())
QOB_X2_STUB(Capture2D(CameraID c, const CaptureOptions&), Capture2D,
            Args().integer(c).record(kOptions))
QOB_X2_STUB(Capture2D(CameraID c), Capture2D, Args().integer(c))
QOB_X2_STUB(SetBandwidth(float bandwidth), SetBandwidth, Args().real(bandwidth))
QOB_X2_STUB(SetCustomTransformation(const CustomTransformOptions&), SetCustomTransformation,
            Args().record(kTransform))
QOB_X2_STUB(GetCustomTransformation(CustomTransformOptions&), GetCustomTransformation, Args().out())
QOB_X2_STUB(AutoWhiteBalance(int n, const CaptureOptions&, const ROI& roi), AutoWhiteBalance,
            Args().integer(n).record(kOptions).roi(roi))
QOB_X2_STUB(GetExtrinsicMatrix(CameraID c, float* m), GetExtrinsicMatrix,
            Args().integer(c).pointer(m))
QOB_X2_STUB(GetIntrinsicParameters(CameraID c, float* k, float* d), GetIntrinsicParameters,
            Args().integer(c).pointer(k).pointer(d))
QOB_X2_STUB(GetExposureTimeRange(int* a, int* b), GetExposureTimeRange,
            Args().pointer(a).pointer(b))
QOB_X2_STUB(GetGainRange(float* a, float* b), GetGainRange, Args().pointer(a).pointer(b))
QOB_X2_STUB(GetGammaRange(float* a, float* b), GetGammaRange, Args().pointer(a).pointer(b))
QOB_X2_STUB(GetCameraTemperature(CameraID c, CameraTempSelector s, float&), GetCameraTemperature,
            Args().integer(c).integer(s).out())
QOB_X2_STUB(SaveCaptureOptionParameters(const CaptureOptions&), SaveCaptureOptionParameters,
            Args().record(kOptions))
QOB_X2_STUB(LoadCaptureOptionParameters(CaptureOptions&), LoadCaptureOptionParameters, Args().out())
QOB_X2_STUB(GetAutoCaptureSetting(CaptureOptions&, const ROI& roi), GetAutoCaptureSetting,
            Args().record(kOptions).roi(roi))
QOB_X2_STUB(GetAutoHdrCaptureSetting(CaptureOptions&, const ROI& roi), GetAutoHdrCaptureSetting,
            Args().record(kOptions).roi(roi))
QOB_X2_STUB(GetAutoNoiseRemovalSetting(CaptureOptions&), GetAutoNoiseRemovalSetting,
            Args().record(kOptions))
QOB_X2_STUB(LoadSettingFromFile(const char* f), LoadSettingFromFile, Args().text(f))
QOB_X2_STUB(SaveSettingToFile(const char* f), SaveSettingToFile, Args().text(f))
QOB_X2_STUB(CheckRoi(ROI roi), CheckRoi, Args().roi(roi))
QOB_X2_STUB(GetRoiRange(ROIRange&), GetRoiRange, Args().out())
QOB_X2_STUB(OpenProtectiveCover(), OpenProtectiveCover, Args())
QOB_X2_STUB(CloseProtectiveCover(), CloseProtectiveCover, Args())
QOB_X2_STUB(ResetProtectiveCover(), ResetProtectiveCover, Args())
QOB_X2_STUB(OpenProtectiveCoverAsync(), OpenProtectiveCoverAsync, Args())
QOB_X2_STUB(CloseProtectiveCoverAsync(), CloseProtectiveCoverAsync, Args())
QOB_X2_STUB(GetProtectiveCoverStatus(ProtectiveCoverStatus&), GetProtectiveCoverStatus,
            Args().out())

#undef QOB_X2_STUB

void QOB::X2::Close() {
    Call call("X2::Close");
    not_yet(call, "X2::Close");
}

QOB::ROI QOB::X2::AutoAdjustRoi(ROI roi) {
    Call call("X2::AutoAdjustRoi", Args().roi(roi));
    not_yet(call, "X2::AutoAdjustRoi");
    return roi;
}

QOB::PointMap QOB::X2::GetFixedLineScanPointMap() {
    Call call("X2::GetFixedLineScanPointMap");
    not_yet(call, "X2::GetFixedLineScanPointMap");
    return PointMap();
}

QOB::Image QOB::X2::GetImage(CameraID camera) {
    Call call("X2::GetImage", Args().integer(camera));
    not_yet(call, "X2::GetImage");
    return Image();
}

QOB::PointMap QOB::X2::GetPointMap() {
    Call call("X2::GetPointMap");
    not_yet(call, "X2::GetPointMap");
    return PointMap();
}

QOB::ConfidenceMap QOB::X2::GetConfidenceMap() {
    Call call("X2::GetConfidenceMap");
    not_yet(call, "X2::GetConfidenceMap");
    return ConfidenceMap();
}

QOB::CorrespondMap QOB::X2::GetCorrespondMap() {
    Call call("X2::GetCorrespondMap");
    not_yet(call, "X2::GetCorrespondMap");
    return CorrespondMap();
}

QOB::DepthMap QOB::X2::GetDepthMap() {
    Call call("X2::GetDepthMap");
    not_yet(call, "X2::GetDepthMap");
    return DepthMap();
}
