// X2 cameras: a thread's own, shared ones, and the calls only the two-camera model has.
#include "camera_calls.h"

namespace stress {
namespace {

bool own_x2(const Worker& w) { return is_x2(w.own_device()); }

// Left and Right get 35 in 100 each from the first draw. The other 30 are spread over six entries,
// about 5 each, so Left and Right end near 40 and the four remaining values near 5 each. The value
// 77 is a cast, not a named enumerator.
QOB::CameraID random_camera_id(Worker& w) {
    const QOB::CameraID ids[] = {QOB::CameraID_Left, QOB::CameraID_Right,
                                 QOB::CameraID_Both, QOB::CameraID_NONE,
                                 QOB::CameraID_2,    static_cast<QOB::CameraID>(77)};
    return w.chance(70) ? (w.chance(50) ? QOB::CameraID_Left : QOB::CameraID_Right) : w.one_of(ids);
}

void own_camera(Worker& w) {
    if (own_x2(w)) keep_own_camera<QOB::X2>(w);
}

void shared(Worker& w) { shared_camera<QOB::X2>(w); }

void capture(Worker& w) { capture_and_copy<QOB::X2>(w, own_x2(w)); }

// Start, both reads and stop are drawn independently, so a read or a stop may come with no scan
// running, and a second start may come before a stop. The camera is passed by reference from
// x2_call.
void line_scan(Worker& w, QOB::X2& camera) {
    QOB::X2::CaptureOptions options;
    switch (w.uniform(0, 3)) {
        case 0:
            options.capture_mode = QOB::CaptureMode_FixedLineScan;
            // Negative and zero times are drawn along with ordinary ones. When the overload
            // without options is chosen below, these settings go unused.
            options.line_scanner_scan_time_ms = w.uniform(-10, 50);
            w.doing("X2::StartFixedLineScan");
            w.succeeded(
                w.chance(80) ? camera.StartFixedLineScan(options) : camera.StartFixedLineScan(),
                "line scan started");
            break;
        case 1:
            // This overload returns a new map that the pool has to keep, so a full pool skips it.
            // The next case passes in an existing map instead and needs no room.
            if (w.shared.point_maps.full()) break;
            w.doing("X2::GetFixedLineScanPointMap");
            w.shared.point_maps.put(value_of(camera.GetFixedLineScanPointMap()));
            break;
        case 2: {
            QOB::PointMap map = w.pick<QOB::PointMap>(w.shared.point_maps);
            w.doing("X2::GetFixedLineScanPointMap(PointMap&)");
            camera.GetFixedLineScanPointMap(map);
            break;
        }
        default:
            w.doing("X2::StopFixedLineScan");
            camera.StopFixedLineScan();
            break;
    }
}

// As in x1_call, but with fewer runs going to the shared calls, and with a camera id drawn afresh
// for each call that takes one. The extrinsic and intrinsic queries may therefore ask about
// different sides.
void x2_call(Worker& w) {
    QOB::X2 camera = camera_for_call<QOB::X2>(w, own_x2(w));
    if (w.chance(65)) {
        common_call(w, camera);
        return;
    }
    QOB::X2::CaptureOptions options;
    float values[16];
    float distortion[5];
    switch (w.uniform(0, 6)) {
        case 0:
            common_options(w, &options);
            // Set after common_options, so that these choices have the last word whatever it
            // writes to the structure.
            if (w.chance(20)) options.transform_to_camera = random_camera_id(w);
            options.correspond2d = w.chance(30);
            w.doing("X2::Capture2D");
            w.succeeded(w.chance(50) ? camera.Capture2D(random_camera_id(w), options)
                                     : camera.Capture2D(random_camera_id(w)),
                        "capture 2d");
            break;
        case 1:
            w.doing("X2::GetImage");
            w.shared.camera_images.put(value_of(camera.GetImage(random_camera_id(w))));
            break;
        case 2:
            w.doing("X2::GetCorrespondMap");
            // Feeds the pool from which query_maps draws its correspondence maps.
            w.shared.correspond_maps.put(value_of(camera.GetCorrespondMap()));
            break;
        case 3:
            w.doing("X2::GetExtrinsicMatrix");
            camera.GetExtrinsicMatrix(random_camera_id(w), w.chance(5) ? nullptr : values);
            w.doing("X2::GetIntrinsicParameters");
            camera.GetIntrinsicParameters(random_camera_id(w), values,
                                          w.chance(5) ? nullptr : distortion);
            break;
        case 4: {
            float celsius = 0;
            w.doing("X2::GetCameraTemperature");
            camera.GetCameraTemperature(random_camera_id(w),
                                        static_cast<QOB::CameraTempSelector>(w.uniform(0, 7)),
                                        celsius);
            break;
        }
        // Line scans build their own options; the ones declared above stay unused in this case.
        case 5: line_scan(w, camera); break;
        default:
            common_options(w, &options);
            options.correspond2d = w.chance(50);
            w.doing("X2::Capture");
            w.succeeded(camera.Capture(options), "capture");
            break;
    }
}

}  // namespace

// Appends the X2 rows with the same numbers as the X1 table. A worker whose own device is an X1
// still runs them, but its own-camera row returns at once.
void add_x2_actions(std::vector<Action>* actions) {
    actions->insert(actions->end(), {
                                        {"x2 own camera", 10, own_camera},
                                        {"x2 shared camera", 3, shared},
                                        {"x2 capture", 12, capture},
                                        {"x2 call", 45, x2_call},
                                    });
}

}  // namespace stress
