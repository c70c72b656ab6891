// QOB::X1 entry points: those it shares with the X2 (api/camera_entries.h) and its own, the white
// balance ratios and the projector as the second frame among them.
#include <memory>

#include "QOB/QOB.h"
#include "api/camera_entries.h"
#include "camera/camera_handles.h"
#include "core/call.h"
#include "core/handles.h"

// Exposes the camera calls as thin entry points. Create passes the device and camera id to
// create_x1; the others come from macros that take a signature, a name, the arguments for the Call
// and an expression or body working on cam. A body returns false as soon as the camera refuses,
// and writes its outputs only if call.writes_outputs() allows it. The _OUT forms also take a
// condition over the output pointers, such as min_value && max_value, because their bodies use
// those pointers without testing them.
QOB::X1 QOB::X1::Create(const Device& device, CameraID camera) {
    qobemu::Call call("X1::Create",
                      qobemu::Args().handle(qobemu::value_of(device)).integer(camera));
    return qobemu::camera::create_x1(device, camera);
}

// A change to a shared entry in the header reaches both camera classes, while the entries written
// out below affect this one alone.
QOB_CAMERA_SHARED_ENTRIES(X1)

QOB_CAMERA_ASK(X1, Capture2D(const CaptureOptions& options), Capture2D,
               qobemu::Args().record("X1::CaptureOptions"),
               return cam.capture_2d(operation, &options);)
QOB_CAMERA_ASK(X1, Capture2D(), Capture2D, qobemu::Args(),
               return cam.capture_2d(operation, nullptr);)
QOB_CAMERA_GET(X1, QOB::Image, GetImage(), GetImage, qobemu::Args(), Image(),
               cam->results().image())
QOB_CAMERA_ASK(X1, GetCameraTemperature(CameraTempSelector selector, float& temperature),
               GetCameraTemperature, qobemu::Args().integer(selector).out(),
               float celsius = 0.0f;
               if (!cam.temperature(selector, &celsius)) return false;
               if (call.writes_outputs()) temperature = celsius; return true;)
QOB_CAMERA_ASK(X1, SetBalanceRatio(BalanceSelector selector, float ratio), SetBalanceRatio,
               qobemu::Args().integer(selector).real(ratio),
               return cam.set_balance(selector, ratio);)
QOB_CAMERA_ASK_OUT(X1, GetBalanceRatio(BalanceSelector selector, float* ratio), GetBalanceRatio,
                   qobemu::Args().integer(selector).pointer(ratio), ratio,
                   float value = 0.0f;
                   if (!cam.balance(selector, &value)) return false;
                   if (call.writes_outputs()) *ratio = value; return true;)
QOB_CAMERA_ASK_OUT(X1, GetBalanceRange(BalanceSelector selector, float* min_value,
                                       float* max_value),
                   GetBalanceRange,
                   qobemu::Args().integer(selector).pointer(min_value).pointer(max_value),
                   min_value && max_value, if (!cam.balance_range(selector)) return false;
                   if (call.writes_outputs()) {
                       *min_value = cam.limits().balance_ratio.min;
                       *max_value = cam.limits().balance_ratio.max;
                   } return true;)
QOB_CAMERA_ASK_OUT(X1, GetExtrinsicMatrix(float* matrix), GetExtrinsicMatrix,
                   qobemu::Args().pointer(matrix), matrix,
                   if (call.writes_outputs()) {
                       // Fills matrix from the ref_to_projector transform held in the optics. With
                       // outputs withheld this is skipped, and the body still returns true.
                       qobemu::camera::Optics::extrinsic(cam.optics().ref_to_projector, matrix);
                   } return true;)
QOB_CAMERA_ASK_OUT(X1, GetIntrinsicParameters(float* camera_matrix, float* distortion),
                   GetIntrinsicParameters,
                   qobemu::Args().pointer(camera_matrix).pointer(distortion),
                   camera_matrix && distortion,
                   if (call.writes_outputs()) {
                       // One call fills both arrays, hence the condition asking for both pointers.
                       // front() takes the first camera in the list, which must not be empty at
                       // this point.
                       cam.optics().cameras.front().intrinsics(camera_matrix, distortion);
                   } return true;)
