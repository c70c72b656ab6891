// X1 cameras: a thread's own, shared ones, and the calls only the one-camera model has.
#include "camera_calls.h"

namespace stress {
namespace {

// A worker's own device is of one model, so this is the exact opposite of own_x2 in the X2
// actions: for a given worker, one of the two own-camera actions does nothing.
bool own_x1(const Worker& w) { return !is_x2(w.own_device()); }

void own_camera(Worker& w) {
    if (own_x1(w)) keep_own_camera<QOB::X1>(w);
}

void shared(Worker& w) { shared_camera<QOB::X1>(w); }

void capture(Worker& w) { capture_and_copy<QOB::X1>(w, own_x1(w)); }

// Most runs go to the calls both models share; the rest pick one of seven cases. No case checks
// that the camera is open or has captured, so the calls also run in the wrong state.
void x1_call(Worker& w) {
    QOB::X1 camera = camera_for_call<QOB::X1>(w, own_x1(w));
    if (w.chance(70)) {
        common_call(w, camera);
        return;
    }
    QOB::X1::CaptureOptions options;
    // Sixteen floats hold the 4 by 4 extrinsic matrix. The same buffer then takes the 3 by 3
    // intrinsic one, which needs only nine.
    float values[16];
    float distortion[5];
    const auto balance = static_cast<QOB::BalanceSelector>(w.uniform(0, 4));
    switch (w.uniform(0, 6)) {
        case 0:
            common_options(w, &options);
            w.doing("X1::Capture2D");
            w.succeeded(w.chance(50) ? camera.Capture2D(options) : camera.Capture2D(),
                        "capture 2d");
            break;
        case 1:
            w.doing("X1::GetImage");
            // The camera owns this image, so it goes to camera_images and not to the pool of
            // caller-owned ones, from which destroy takes most of its handles.
            w.shared.camera_images.put(value_of(camera.GetImage()));
            break;
        case 2:
            w.doing("X1::GetExtrinsicMatrix");
            camera.GetExtrinsicMatrix(w.chance(5) ? nullptr : values);
            w.doing("X1::GetIntrinsicParameters");
            camera.GetIntrinsicParameters(values, w.chance(5) ? nullptr : distortion);
            break;
        case 3: {
            float celsius = 0;
            w.doing("X1::GetCameraTemperature");
            camera.GetCameraTemperature(static_cast<QOB::CameraTempSelector>(w.uniform(0, 7)),
                                        celsius);
            break;
        }
        case 4:
            w.doing("X1::SetBalanceRatio");
            // The range includes negative ratios and zero.
            camera.SetBalanceRatio(balance, static_cast<float>(w.real(-1, 20)));
            break;
        case 5: {
            float ratio = 0, low = 0, high = 0;
            w.doing("X1::GetBalanceRatio");
            camera.GetBalanceRatio(balance, w.chance(5) ? nullptr : &ratio);
            w.doing("X1::GetBalanceRange");
            camera.GetBalanceRange(balance, &low, &high);
            break;
        }
        default:
            w.doing("X1::Capture");
            w.succeeded(camera.Capture(), "capture");
            break;
    }
}

}  // namespace

// The rows of the X2 table use the same function names; the unnamed namespaces keep the two sets
// apart at link time.
void add_x1_actions(std::vector<Action>* actions) {
    actions->insert(actions->end(), {
                                        {"x1 own camera", 10, own_camera},
                                        {"x1 shared camera", 3, shared},
                                        {"x1 capture", 12, capture},
                                        {"x1 call", 45, x1_call},
                                    });
}

}  // namespace stress
