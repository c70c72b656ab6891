// What X1 and X2 cameras share, for both models' actions: random capture options, the camera a
// call goes to, the life cycle of a thread's own camera, and the calls both models have.
#pragma once

#include <string>

#include "driver.h"

namespace stress {

// A camera model's pool, name and its own Create.
template <class Camera>
struct Model;

// The function templates below reach a model only through this trait, so both specializations need
// the same two static functions with the same signatures.
template <>
struct Model<QOB::X1> {
    static Pool& pool(Shared& s) { return s.x1; }
    static QOB::X1 create(Worker& w, const QOB::Device& device) {
        // CameraID_0 stands twice among the five entries, so it is drawn 40% of the time and each
        // other ID 20%.
        const QOB::CameraID ids[] = {QOB::CameraID_0, QOB::CameraID_0, QOB::CameraID_1,
                                     QOB::CameraID_Both, QOB::CameraID_NONE};
        w.doing("X1::Create");
        return QOB::X1::Create(device, w.one_of(ids));
    }
};

template <>
struct Model<QOB::X2> {
    static Pool& pool(Shared& s) { return s.x2; }
    static QOB::X2 create(Worker& w, const QOB::Device& device) {
        w.doing("X2::Create");
        return QOB::X2::Create(device);
    }
};

// In 60% of calls o stays as the caller set it up. Otherwise calc_normal is rewritten and every
// other field changes only when its own chance comes up, so one capture mixes random values with
// defaults.
template <class Options>
void common_options(Worker& w, Options* o) {
    if (w.chance(60)) return;  // the defaults, a valid capture
    o->calc_normal = w.chance(30);
    // Of the 206 possible values 5 are negative, so about 2.4% of these draws are below zero. The
    // gain, the ROI and the confidence threshold can go below zero too.
    if (w.chance(20)) o->exposure_time_3d = w.uniform(-5, 200);
    if (w.chance(20)) o->exposure_time_2d = w.uniform(1, 100);
    if (w.chance(15)) o->gain_3d = static_cast<float>(w.real(-1, 30));
    if (w.chance(15)) o->projector_brightness = w.uniform(0, 300);
    if (w.chance(20)) o->hdr_exposure_times = w.uniform(0, 4);
    if (w.chance(15)) {
        // The last entry is cast from a number instead of being named. Each of the six is equally
        // likely, so behind the 15% gate one entry is used in 2.5% of the calls that reach this
        // line.
        const QOB::CaptureMode modes[] = {QOB::CaptureMode_Fast,
                                          QOB::CaptureMode_Normal,
                                          QOB::CaptureMode_Ultra,
                                          QOB::CaptureMode_Robust,
                                          QOB::CaptureMode_AntiInterReflection,
                                          static_cast<QOB::CaptureMode>(3)};
        o->capture_mode = w.one_of(modes);
    }
    if (w.chance(20))
        o->roi = QOB::ROI(w.uniform(-4, 60), w.uniform(-4, 50), w.uniform(0, 90), w.uniform(0, 70));
    if (w.chance(10)) o->downsample_distance = w.real(0, 3);
    if (w.chance(10)) o->confidence_threshold = w.real(-0.5, 1.5);
    if (w.chance(10)) o->scan_times = w.uniform(0, 3);
    if (w.chance(10)) o->smoothness = static_cast<QOB::SmoothnessLevel>(w.uniform(0, 4));
    if (w.chance(10)) o->bilateral_filter_kernal_size = w.uniform(0, 9);
    if (w.chance(10)) o->use_auto_noise_removal = w.chance(50);
    if (w.chance(10)) o->light_contrast_threshold = w.uniform(0, 40);
}

// Apart from the 30% of default ROIs, any of the four numbers may be zero or negative, and the
// largest ones reach past a sensor of 64 by 48, the smallest in the configurations.
inline QOB::ROI random_roi(Worker& w) {
    if (w.chance(30)) return QOB::ROI();
    return QOB::ROI(w.uniform(-8, 120), w.uniform(-8, 100), w.uniform(-8, 130), w.uniform(-8, 110));
}

// The camera a call goes to: this thread's own, one shared by all threads, or a dead or forged
// handle.
template <class Camera>
Camera camera_for_call(Worker& w, bool own_model) {
    // One roll decides the source. With own_model it is 45% the thread's own camera, 40% a live
    // one from the pool and 15% Worker::pick; without it the pool gets the whole 85%. When peek
    // finds nothing, pick steps in, so a handle is returned in every case, though perhaps a dead
    // one.
    const int roll = w.uniform(0, 99);
    if (roll < 45 && own_model) return as<Camera>(w.own_camera);
    QOB::HandleValue value;
    // peek leaves the value in the pool, so another thread may use or destroy the same camera at
    // any moment. Callers must expect any call on it to fail.
    if (roll < 85 && Model<Camera>::pool(w.shared).peek(w.rng, &value)) return as<Camera>(value);
    return w.pick<Camera>(Model<Camera>::pool(w.shared));
}

// Makes this thread's own camera on its own device (after ending the one it had, which other
// threads may be using), opened and with its cover open, and lets other threads use it too.
template <class Camera>
void renew_own_camera(Worker& w) {
    // A thread without a camera comes here with the all-zero handle. Camera must be the model of
    // own_device(): the type picks the function that runs, while the device number picks only the
    // label.
    Camera old = as<Camera>(w.own_camera);
    w.doing(is_x2(w.own_device()) ? "X2::Destroy" : "X1::Destroy");
    Camera::Destroy(old);
    // From here on the value counts as stale, and later picks may hand it out as a dead handle.
    Model<Camera>::pool(w.shared).retire(w.own_camera);
    w.doing("SystemInit");
    // Another thread may have shut the SDK down, so it is initialized again before the lookup. No
    // result stops this function: if a step fails, keep_own_camera finds the camera unusable at
    // its next call and renews it again.
    QOB::SystemInit();
    const std::string name = serial(w.own_device());
    w.doing("SystemFindDevice");
    const QOB::Device device = QOB::SystemFindDevice(name.c_str());
    Camera camera = Model<Camera>::create(w, device);
    // Stored before Open, so a camera that fails to open is still known and the next renewal
    // destroys it.
    w.own_camera = value_of(camera);
    w.doing(is_x2(w.own_device()) ? "X2::Open" : "X1::Open");
    w.succeeded(camera.Open(), "own camera made and opened");
    w.doing(is_x2(w.own_device()) ? "X2::OpenProtectiveCover" : "X1::OpenProtectiveCover");
    camera.OpenProtectiveCover();
    // Comes last, so that other threads first get the camera from the pool after the open and
    // cover calls have returned.
    Model<Camera>::pool(w.shared).put(w.own_camera);
}

// Renews this thread's own camera when it is gone or has lost its device (a new configuration,
// a shutdown), and now and then anyway.
template <class Camera>
void keep_own_camera(Worker& w) {
    Camera camera = as<Camera>(w.own_camera);
    w.doing("Camera::IsValid");
    const bool valid = camera.IsValid();
    w.doing("Camera::IsPhysicallyConnected");
    // The connection is asked about only for a valid handle, and the 5% roll is made only when
    // both answers are yes, so a working camera is replaced about once in 20 calls.
    if (valid && camera.IsPhysicallyConnected() && !w.chance(5)) return;
    renew_own_camera<Camera>(w);
}

// A camera on any device, shared through the pool; or one taken out of the pool and destroyed.
template <class Camera>
void shared_camera(Worker& w) {
    Pool& pool = Model<Camera>::pool(w.shared);
    QOB::HandleValue value;
    // take removes the value, so two threads cannot draw the same entry and both destroy it, as
    // they could with peek. If nothing can be taken, the function goes on to make a camera.
    if (w.chance(30) && pool.take(w.rng, &value)) {
        Camera camera = as<Camera>(value);
        w.doing("Camera::Destroy");
        Camera::Destroy(camera);
        pool.retire(value);
        return;
    }
    // This check and the put at the end are separate steps, so several threads can pass it for the
    // same last place; put then makes room by forgetting another value.
    if (pool.full()) return;
    QOB::Device device;
    // Device 8 is an X1 and 9 an X2, but the draw ignores Camera, so about half of these calls ask
    // one model to create a camera on the other's device.
    if (w.chance(60)) {
        // The two devices no thread owns, so mostly free for a new camera.
        const std::string name = serial(w.chance(50) ? 8 : 9);
        w.doing("SystemFindDevice");
        device = QOB::SystemFindDevice(name.c_str());
    } else {
        device = w.pick<QOB::Device>(w.shared.devices);
    }
    Camera camera = Model<Camera>::create(w, device);
    w.doing("Camera::Open");
    w.succeeded(camera.Open(), "shared camera made and opened");
    w.doing("Camera::OpenProtectiveCover");
    camera.OpenProtectiveCoverAsync();
    // Done whether or not Open succeeded, so the pool also supplies cameras that are not open.
    pool.put(value_of(camera));
}

// A capture with valid options on a camera that other threads may capture on too, and a copy of
// its point map (the copy waits for a capture in progress, never sees half of one).
template <class Camera>
void capture_and_copy(Worker& w, bool own_model) {
    Camera camera = camera_for_call<Camera>(w, own_model);
    typename Camera::CaptureOptions options;
    options.calc_normal = w.chance(30);
    w.doing("Camera::Capture");
    w.succeeded(camera.Capture(options), "capture");
    // The clone belongs to the caller, not to the camera. Looking for room first keeps put from
    // pushing out a live clone, which nobody would then destroy before the next reset.
    if (w.shared.point_maps.full()) return;
    w.doing("Camera::GetPointMap");
    const QOB::PointMap result = camera.GetPointMap();
    w.doing("PointMap::Clone");
    const QOB::PointMap copy = result.Clone();
    w.succeeded(value_of(copy).word[0] != 0, "clone of a camera's point map");
    w.shared.point_maps.put(value_of(copy));
}

// The calls both models have, one drawn at random.
template <class Camera>
void common_call(Worker& w, Camera camera) {
    using Options = typename Camera::CaptureOptions;
    Options options;
    // Twenty equally likely numbers: captures with options hold two of them (10%), the other
    // branches one each (5%), and 19 goes to default. Inner chances make some calls rarer: Close
    // runs in 5% x 30% = 1.5% of calls. Most results are dropped, since the camera may be closed
    // or dead.
    switch (w.uniform(0, 19)) {
        case 0:
            w.doing("Camera::Open");
            camera.Open();
            break;
        case 1:
            w.doing("Camera::IsOpen");
            camera.IsOpen();
            break;
        case 2:
            if (w.chance(30)) {
                w.doing("Camera::Close");
                camera.Close();
            }
            break;
        case 3:
            w.doing("Camera::IsValid");
            camera.IsValid();
            break;
        case 4:
            w.doing("Camera::IsPhysicallyConnected");
            camera.IsPhysicallyConnected();
            break;
        case 5:
        case 6:
            common_options(w, &options);
            w.doing("Camera::Capture");
            w.succeeded(camera.Capture(options), "capture");
            break;
        case 7:
            w.doing("Camera::Capture()");
            w.succeeded(camera.Capture(), "capture");
            break;
        case 8:
            w.doing("Camera::SetBandwidth");
            camera.SetBandwidth(static_cast<float>(w.real(-10, 1500)));
            break;
        case 9: {
            typename Camera::CustomTransformOptions transform;
            if (w.chance(50)) {
                // decltype gives the field's own type for whichever model Camera is.
                transform.coordinate_select =
                    static_cast<decltype(transform.coordinate_select)>(w.uniform(0, 4));
                transform.transform[3] = w.real(-100, 100);
                if (w.chance(10)) transform.transform[15] = 0;
                w.doing("Camera::SetCustomTransformation");
                camera.SetCustomTransformation(transform);
            } else {
                w.doing("Camera::GetCustomTransformation");
                camera.GetCustomTransformation(transform);
            }
            break;
        }
        case 10:
            w.doing("Camera::GetPointMap");
            // Maps that belong to a camera go into this pool and not into point_maps, whose
            // entries are the caller's to destroy.
            w.shared.camera_point_maps.put(value_of(camera.GetPointMap()));
            break;
        case 11:
            w.doing("Camera::GetDepthMap");
            w.shared.depth_maps.put(value_of(camera.GetDepthMap()));
            w.doing("Camera::GetConfidenceMap");
            w.shared.confidence_maps.put(value_of(camera.GetConfidenceMap()));
            break;
        case 12: {
            int low = 0, high = 0;
            float flow = 0, fhigh = 0;
            w.doing("Camera::GetExposureTimeRange");
            // One call in 20 passes null for the upper limit. The values written are not read
            // afterwards.
            camera.GetExposureTimeRange(&low, w.chance(5) ? nullptr : &high);
            w.doing("Camera::GetGainRange");
            camera.GetGainRange(&flow, &fhigh);
            w.doing("Camera::GetGammaRange");
            camera.GetGammaRange(&flow, &fhigh);
            break;
        }
        case 13:
            if (w.chance(50)) {
                common_options(w, &options);
                w.doing("Camera::SaveCaptureOptionParameters");
                camera.SaveCaptureOptionParameters(options);
            } else {
                w.doing("Camera::LoadCaptureOptionParameters");
                camera.LoadCaptureOptionParameters(options);
            }
            break;
        case 14: {
            // Tuning runs render several images: rarer than the rest.
            if (!w.chance(30)) break;
            const int which = w.uniform(0, 2);
            const QOB::ROI roi = random_roi(w);
            w.doing("Camera::GetAuto*Setting");
            bool ok = false;
            if (which == 0) ok = camera.GetAutoCaptureSetting(options, roi);
            if (which == 1) ok = camera.GetAutoHdrCaptureSetting(options, roi);
            if (which == 2) ok = camera.GetAutoNoiseRemovalSetting(options);
            w.succeeded(ok, "auto setting");
            break;
        }
        case 15: {
            // The name may be one that other threads use too, so a load can meet a file that is
            // just being saved.
            const std::string name = w.file(".json");
            if (w.chance(50)) {
                w.doing("Camera::SaveSettingToFile");
                camera.SaveSettingToFile(w.chance(3) ? nullptr : name.c_str());
            } else {
                w.doing("Camera::LoadSettingFromFile");
                w.succeeded(camera.LoadSettingFromFile(name.c_str()), "settings file loaded");
            }
            break;
        }
        case 16: {
            const QOB::ROI roi = random_roi(w);
            w.doing("Camera::CheckRoi");
            camera.CheckRoi(roi);
            w.doing("Camera::AutoAdjustRoi");
            camera.AutoAdjustRoi(roi);
            QOB::ROIRange range;
            w.doing("Camera::GetRoiRange");
            camera.GetRoiRange(range);
            break;
        }
        case 17:
            // All five cover calls run under this one label, so a stall report does not tell them
            // apart.
            w.doing("Camera::cover");
            switch (w.uniform(0, 4)) {
                case 0: camera.OpenProtectiveCover(); break;
                case 1: camera.CloseProtectiveCoverAsync(); break;
                case 2: camera.ResetProtectiveCover(); break;
                case 3: camera.OpenProtectiveCoverAsync(); break;
                default: camera.CloseProtectiveCover(); break;
            }
            break;
        case 18: {
            QOB::ProtectiveCoverStatus status;
            w.doing("Camera::GetProtectiveCoverStatus");
            camera.GetProtectiveCoverStatus(status);
            break;
        }
        default:
            if (!w.chance(30)) break;
            common_options(w, &options);
            w.doing("Camera::AutoWhiteBalance");
            camera.AutoWhiteBalance(w.uniform(-1, 3), options, random_roi(w));
            break;
    }
}

}  // namespace stress
