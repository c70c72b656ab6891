/*
 * Runs the captures, tuning and saved settings of both models, with the model class supplying the
 * option types and the number of cameras. A capture takes capture_mutex_, then begin_capture()
 * checks the camera and copies options, settings, capture index and world into a Start, so changes
 * made during the run affect only later captures. The images are rendered into member buffers, the
 * device's time is waited out, the results are stored, and the capture is counted last. Tuning
 * takes the same mutex but counts nothing. Saved options live in the device state, the balance and
 * the transform in the camera.
 */
#include "camera/camera_model.h"

#include <algorithm>
#include <new>
#include <string>

#include "camera/auto_settings.h"
#include "camera/models.h"
#include "camera/settings_file.h"
#include "camera/x1_options.h"
#include "camera/x2_options.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "render/device_world.h"
#include "render/stereo.h"
#include "replay/replay_capture.h"

namespace qobemu {
namespace camera {
namespace {

// Shared by the 2-D and 3-D captures for when the result store turns an image down.
bool size_mismatch(const char* operation) {
    return fail(kInvalidState,
                std::string(operation) + ": the capture does not match the sensor's size");
}

}  // namespace

template <class Model>
CameraModel<Model>::CameraModel(std::shared_ptr<devices::VirtualDevice> device,
                                std::shared_ptr<DeviceState> state)
    : CameraCore(std::move(device), std::move(state), kName) {
    // A ratio of 1.0 leaves a colour channel unchanged, so a new camera starts without any
    // balance.
    for (auto& camera : balance_) std::fill(std::begin(camera), std::end(camera), 1.0);
}

// Must succeed before the camera is used: Create gives the device up again when it returns false.
// The first camera's sensor size serves for all results.
template <class Model>
bool CameraModel<Model>::allocate() {
    const devices::Resolution& sensor = profile().cameras.front();
    return results_.allocate(QOB::Size(sensor.width, sensor.height), kCameras > 1);
}

template <class Model>
bool CameraModel<Model>::check_options(const char* operation, const Options& options) const {
    const Verdict verdict = camera::check_options(options, profile(), limits_);
    return verdict ? refuse(operation, *verdict) : true;
}

// Null options mean the ones saved on the device, or the defaults when none are saved. Whatever
// the source, they pass the same check before use.
template <class Model>
bool CameraModel<Model>::options_for(const char* operation, const Options* given,
                                     Options* options) {
    if (given) {
        *options = *given;
    } else {
        std::lock_guard<std::mutex> lock(state_->mutex);
        *options = saved().value_or(Options());
    }
    return check_options(operation, *options);
}

// Copies the balance and the transform under one lock, so a capture never mixes values from before
// and after a change.
template <class Model>
typename CameraModel<Model>::Settings CameraModel<Model>::settings() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    Settings s;
    std::copy(&balance_[0][0], &balance_[0][0] + 3 * kCameras, &s.balance[0][0]);
    s.transform = transform_;
    return s;
}

// Adds the balance of camera c to the request built from the options. Code that wants the request
// without it calls the free function camera::image_request().
template <class Model>
Request2D CameraModel<Model>::image_request(const Options& options, const Settings& s,
                                            std::size_t c) const {
    Request2D request = camera::image_request(options);
    std::copy(s.balance[c], s.balance[c] + 3, request.balance);
    return request;
}

// --- captures ---------------------------------------------------------------------------------

template <class Model>
bool CameraModel<Model>::begin_capture(const char* operation, const Options* given, Start* start) {
    // Evaluated left to right, so options are looked up only for a camera that is ready and idle,
    // and the first failing check sets the error.
    if (!ready(operation, true) || !idle(operation) ||
        !options_for(operation, given, &start->options)) {
        return false;
    }
    start->s = settings();
    // Taken after the checks and before rendering, so that rendering counts towards the device's
    // time.
    start->started = Clock::now();
    start->k = captures_so_far();
    // The world is built from the capture index, so it has to follow the line that reads k.
    start->world = device_world(profile(), start->k);
    return true;
}

template <class Model>
bool CameraModel<Model>::capture(const char* operation, const Options* given) {
    // Held to the end of the capture, waiting included: frame_ and images_ are reused by every
    // capture of this camera.
    std::lock_guard<std::mutex> busy(capture_mutex_);
    Start start;
    if (!begin_capture(operation, given, &start)) return false;
    const Options& options = start.options;
    const Settings& s = start.s;
    const std::uint64_t k = start.k;
    const World& world = start.world;
    Request3D request = request_3d(options, profile());
    // Settled before anything is rendered, so a transform that needs a calibration board the scene
    // lacks fails at once.
    if (!output_transform(operation, world, s.transform, options, &request.output)) return false;
    request.image = false;  // each camera's image under the 2-D settings below
    // The 3-D request is for the reference camera, index 0, so it takes that camera's balance.
    std::copy(s.balance[0], s.balance[0] + 3, request.balance);
    double image_ms = 0.0;
    try {
        capture_or_replay_3d(profile(), k, optics_, world, request, &frame_);
        for (std::size_t c = 0; c < kCameras; ++c) {
            capture_or_replay_2d(profile(), k, view_of(optics_, c), world_of(optics_, world, c),
                                 image_request(options, s, c), &images_[c]);
            // The longest image sets the time: with images of 20 and 30 ms after a 400 ms 3-D
            // acquisition, the call takes 430 ms before scaling.
            image_ms = std::max(image_ms, images_[c].acquisition_ms);  // all sensors at once
        }
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemory, std::string(operation) + ": not enough memory for the capture");
    }
    take_time(frame_.acquisition_ms + image_ms, start.started);
    bool stored = results_.store_3d(frame_, images_[0]);
    for (std::size_t c = 1; c < kCameras; ++c) {
        // Once one store has failed, the remaining images are not stored.
        stored = stored && results_.store_2d(images_[c], static_cast<int>(c));
    }
    if (!stored) return size_mismatch(operation);
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        captured_3d_ = true;
    }
    // Reached only when everything was stored. A failed capture leaves the ground truth and the
    // count alone, so the next attempt runs with the same k.
    keep_capture(frame_, world, request);
    count_capture(k);
    return true;
}

// Captures one camera's image and leaves the other cameras' images, the point map and the ground
// truth as they are. It advances the same device count as a 3-D capture.
template <class Model>
bool CameraModel<Model>::capture_2d_of(const char* operation, std::size_t c, const Options* given) {
    std::lock_guard<std::mutex> busy(capture_mutex_);
    Start start;
    if (!begin_capture(operation, given, &start)) return false;
    capture_or_replay_2d(profile(), start.k, view_of(optics_, c), world_of(optics_, start.world, c),
                         image_request(start.options, start.s, c), &images_[c]);
    take_time(images_[c].acquisition_ms, start.started);
    if (!results_.store_2d(images_[c], static_cast<int>(c))) return size_mismatch(operation);
    count_capture(start.k);
    return true;
}

// --- custom transform -------------------------------------------------------------------------

template <class Model>
bool CameraModel<Model>::set_custom_transform(const Transform& transform) {
    const std::string problem = transform_problem(transform);
    if (!problem.empty()) {
        // Only an unknown coordinate selection is an invalid argument; any other problem is a
        // value out of range.
        const bool select = transform.coordinate_select > Transform::CoordinateSelect_CaliBoard;
        return fail(select ? kInvalidArgument : kOutOfRange,
                    operation("SetCustomTransformation") + ": " + problem);
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Captures copy the transform when they begin, so one already running keeps the old one.
    transform_ = transform;
    return true;
}

template <class Model>
typename CameraModel<Model>::Transform CameraModel<Model>::custom_transform() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return transform_;
}

// --- tuning -----------------------------------------------------------------------------------

template <class Model>
bool CameraModel<Model>::may_tune(const char* operation, const Options& options,
                                  const QOB::ROI& roi) {
    // Expects capture_mutex_ to be held by the caller, so that the answer still holds for the run
    // that follows.
    if (!ready(operation, true) || !check_options(operation, options) ||
        !check_roi(operation, roi)) {
        return false;
    }
    // A verdict here means the profile does not allow tuning; an empty one lets the run go ahead.
    const Verdict replayed = tuning_refusal(profile());
    return !replayed || refuse(operation, *replayed);
}

template <class Model>
bool CameraModel<Model>::auto_white_balance(int frames, const Options& options,
                                            const QOB::ROI& roi) {
    const std::string name = operation("AutoWhiteBalance");
    // Judged before waiting for capture_mutex_, so a wrong count fails at once. 0 gives the
    // invalid argument error, 101 the out of range one.
    if (frames < 1 || frames > 100) {
        return fail(frames < 1 ? kInvalidArgument : kOutOfRange,
                    name + ": frames " + std::to_string(frames) + " is outside 1 to 100");
    }
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!may_tune(name.c_str(), options, roi)) return false;
    // The run works on this copy. If the second camera cannot be balanced, the function returns
    // with balance_ untouched, the first camera's new ratios included.
    Settings s = settings();
    const World world = device_world(profile(), captures_so_far());
    for (std::size_t c = 0; c < kCameras; ++c) {
        // Each camera is balanced on its own view. The request goes in without a balance, as the
        // ratios are handed over separately in s.balance[c].
        const Verdict verdict = balance_to_grey(
            tuning_renderer(view_of(optics_, c), world_of(optics_, world, c)),
            camera::image_request(options), roi, frames, limits_.balance_ratio, s.balance[c]);
        if (verdict) return refuse(name.c_str(), *verdict);
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    std::copy(&s.balance[0][0], &s.balance[0][0] + 3 * kCameras, &balance_[0][0]);
    return true;
}

template <class Model>
bool CameraModel<Model>::auto_capture_setting(Options* options, const QOB::ROI& roi) {
    // The temporary name lives until tune() has returned, so passing its c_str() is valid.
    return tune(operation("GetAutoCaptureSetting").c_str(), options, roi, tune_capture<Options>);
}

template <class Model>
bool CameraModel<Model>::auto_hdr_setting(Options* options, const QOB::ROI& roi) {
    return tune(operation("GetAutoHdrCaptureSetting").c_str(), options, roi, tune_hdr<Options>);
}

// Measured on the reference camera's view: the point map lies on its grid, and another camera
// sees nearly the same scene under the same projector.
template <class Model>
bool CameraModel<Model>::tune(const char* operation, Options* options, const QOB::ROI& roi,
                              const Tuner& tuner) {
    // Options are both input and output: the tuner starts from the caller's values and overwrites
    // the ones it measured. When a check fails they stay as given.
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!may_tune(operation, *options, roi) || !idle(operation)) return false;
    const Settings s = settings();
    tuner(tuning_renderer(optics_, device_world(profile(), captures_so_far())),
          image_request(*options, s, 0), roi, limits_, options);
    return true;
}

template <class Model>
bool CameraModel<Model>::auto_noise_removal_setting(Options* options) {
    const std::string name = operation("GetAutoNoiseRemovalSetting");
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(name.c_str(), true) || !check_options(name.c_str(), *options)) return false;
    bool have_capture;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // Needs both a model that measures on its last capture and a 3-D capture already made by
        // this camera object; otherwise a new one is taken below.
        have_capture = Model::kNoiseFromLastCapture && captured_3d_;
    }
    PointMapCopy points;
    if (have_capture) {
        // Measured on a copy, so the stored point map is not held while the values are worked out.
        if (!copy_of(name.c_str(), *results_.points(), &points)) return false;
    } else {
        // A capture of its own, in the reference camera's frame, kept to itself.
        const Clock::time_point started = Clock::now();
        // A local frame instead of frame_. Nothing is stored and count_capture() is not called, so
        // the results, the ground truth and the next capture's index stay the same.
        Frame frame;
        const std::uint64_t k = captures_so_far();
        capture_or_replay_3d(profile(), k, optics_, device_world(profile(), k),
                             request_3d(*options, profile()), &frame);
        take_time(frame.acquisition_ms, started);
        points.size = QOB::Size(frame.width, frame.height);
        points.points = std::move(frame.points);
    }
    // Each point takes three values, so a 4 by 3 map needs 36. The cast makes the product a size_t
    // before it can overflow an int. This also catches an empty map before its data is read.
    if (points.points.size() < 3 * std::size_t(points.size.width) * points.size.height) {
        return fail(kInvalidState, name + ": no point map to measure");
    }
    const Verdict verdict =
        set_noise_removal(points.points.data(), points.size.width, points.size.height, options);
    return !verdict || refuse(name.c_str(), *verdict);
}

// --- persistence ------------------------------------------------------------------------------

template <class Model>
bool CameraModel<Model>::save_options(const Options& options) {
    // Checked before the device lock is taken; refused options leave the saved ones in place.
    if (!check_options(operation("SaveCaptureOptionParameters").c_str(), options)) return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    saved() = options;
    return true;
}

template <class Model>
bool CameraModel<Model>::load_options(Options* options) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A reference into the device state, so the copy to the caller has to be made while the lock
    // is held.
    const std::optional<Options>& options_saved = saved();
    if (!options_saved) {
        return fail(kNotFound, operation("LoadCaptureOptionParameters") +
                                   ": no capture options are saved on this device");
    }
    *options = *options_saved;
    return true;
}

// Gathers the values under short separate locks and writes the file with none held, so slow file
// access does not block other calls.
template <class Model>
bool CameraModel<Model>::save_settings(const char* file_name) {
    typename Model::Settings s;
    s.bandwidth_mb_s = bandwidth();
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        std::copy(&balance_[0][0], &balance_[0][0] + 3 * kCameras, &s.balance[0][0]);
        s.transform = transform_;
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        s.options = saved();
    }
    return save_settings_file(operation("SaveSettingToFile").c_str(), file_name, s, profile());
}

template <class Model>
bool CameraModel<Model>::load_settings(const char* file_name) {
    typename Model::Settings s;
    // Everything is read into s first, so a file that cannot be loaded changes no setting.
    if (!load_settings_file(operation("LoadSettingFromFile").c_str(), file_name, profile(), limits_,
                            &s)) {
        return false;
    }
    set_bandwidth_unchecked(s.bandwidth_mb_s);
    {
        // Balance and transform change under one lock, matching settings(), so a capture starting
        // now gets both old or both new.
        std::lock_guard<std::mutex> lock(state_mutex_);
        std::copy(&s.balance[0][0], &s.balance[0][0] + 3 * kCameras, &balance_[0][0]);
        transform_ = s.transform;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Replaces the whole optional: a file without options also clears those saved on the device.
    saved() = s.options;
    return true;
}

// The member definitions are in this source file only, so a further model needs its own line here
// to link.
template class CameraModel<X1Model>;
template class CameraModel<X2Model>;

}  // namespace camera
}  // namespace qobemu
