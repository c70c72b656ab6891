// QOB::X2 entry points: those it shares with the X1 (api/camera_entries.h) and its own, the
// per-camera calls and the fixed line scan among them.
#include <algorithm>
#include <memory>

#include "QOB/QOB.h"
#include "api/camera_entries.h"
#include "camera/camera_handles.h"
#include "core/call.h"
#include "core/handles.h"

// Makes the camera object for a device. Takes a device rather than a camera handle, so there is no
// live camera to look up first, and the function is written out here instead of through the entry
// macros below. The handle comes back all zero, with the last error set, when the lookup finds no
// device, the device is not an X2 or it already has a camera object.
QOB::X2 QOB::X2::Create(const Device& device) {
    // Built before the work starts and alive until the function returns, so the record spans the
    // whole creation, failures included.
    qobemu::Call call("X2::Create", qobemu::Args().handle(qobemu::value_of(device)));
    // The model check and the claim on the device both happen in there; nothing is checked here.
    return qobemu::camera::create_x2(device);
}

// The class name is the macro's only argument, so the shared entries can differ between the models
// by that name alone. In the entries after it, a body works with cam, operation and call;
// overloads without options pass a null pointer on, and the GET forms also name an empty object of
// their result type.
QOB_CAMERA_SHARED_ENTRIES(X2)

QOB_CAMERA_ASK(X2, Capture2D(CameraID id, const CaptureOptions& options), Capture2D,
               qobemu::Args().integer(id).record("X2::CaptureOptions"),
               return cam.capture_2d(operation, id, &options);)
QOB_CAMERA_ASK(X2, Capture2D(CameraID id), Capture2D, qobemu::Args().integer(id),
               return cam.capture_2d(operation, id, nullptr);)
QOB_CAMERA_GET(X2, QOB::Image, GetImage(CameraID id), GetImage, qobemu::Args().integer(id),
               Image(), cam->image(id))
QOB_CAMERA_GET(X2, QOB::CorrespondMap, GetCorrespondMap(), GetCorrespondMap, qobemu::Args(),
               CorrespondMap(), cam->results().correspond_map())
QOB_CAMERA_ASK(X2, GetCameraTemperature(CameraID id, CameraTempSelector selector,
                                        float& temperature),
               GetCameraTemperature, qobemu::Args().integer(id).integer(selector).out(),
               float celsius = 0.0f;
               if (!cam.temperature(id, selector, &celsius)) return false;
               if (call.writes_outputs()) temperature = celsius; return true;)
QOB_CAMERA_ASK_OUT(X2, GetExtrinsicMatrix(CameraID id, float* matrix), GetExtrinsicMatrix,
                   qobemu::Args().integer(id).pointer(matrix), matrix, float out[16];
                   if (!cam.extrinsic(id, out)) return false;
                   if (call.writes_outputs()) std::copy(out, out + 16, matrix); return true;)
QOB_CAMERA_ASK_OUT(X2, GetIntrinsicParameters(CameraID id, float* camera_matrix,
                                              float* distortion),
                   GetIntrinsicParameters,
                   qobemu::Args().integer(id).pointer(camera_matrix).pointer(distortion),
                   camera_matrix && distortion, float k[9]; float d[5];
                   if (!cam.intrinsics(id, k, d)) return false; if (call.writes_outputs()) {
                       // The caller's buffer must hold nine floats. The values were first read
                       // into k and d, so a failed intrinsics() leaves both buffers as they were.
                       std::copy(k, k + 9, camera_matrix);
                       // Five more floats, under the same writes_outputs() test as the matrix, so
                       // the two outputs are written together or not at all.
                       std::copy(d, d + 5, distortion);
                   } return true;)

// --- fixed line scan --------------------------------------------------------------------------

QOB_CAMERA_ASK(X2, StartFixedLineScan(const CaptureOptions& options), StartFixedLineScan,
               qobemu::Args().record("X2::CaptureOptions"),
               return cam.start_line_scan(operation, &options);)
QOB_CAMERA_ASK(X2, StartFixedLineScan(), StartFixedLineScan, qobemu::Args(),
               return cam.start_line_scan(operation, nullptr);)
// The point map handle is passed by reference: the journal shows which handle the SDK may replace.
QOB_CAMERA_ASK(X2, GetFixedLineScanPointMap(PointMap& point_map), GetFixedLineScanPointMap,
               qobemu::Args().handle(qobemu::value_of(point_map)),
               if (call.writes_outputs()) point_map = cam.line_scan_map(); return true;)
QOB_CAMERA_GET(X2, QOB::PointMap, GetFixedLineScanPointMap(), GetFixedLineScanPointMap,
               qobemu::Args(), PointMap(), cam->line_scan_map())
QOB_CAMERA_ASK(X2, StopFixedLineScan(), StopFixedLineScan, qobemu::Args(),
               return cam.stop_line_scan();)
