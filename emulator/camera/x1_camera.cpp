#include "camera/x1_camera.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <thread>

#include "camera/auto_settings.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "render/device_world.h"
#include "replay/replay_capture.h"
#include "render/roi_rules.h"
#include "camera/settings_file.h"
#include "camera/temperature.h"
#include "camera/tuning.h"
#include "camera/x1_options.h"

namespace qobemu {
namespace camera {
namespace {

// Index of a white balance channel (red 0, green 1, blue 2), or -1.
int channel_index(QOB::BalanceSelector channel) {
    switch (channel) {
        case QOB::BalanceSelector_Red: return 0;
        case QOB::BalanceSelector_Green: return 1;
        case QOB::BalanceSelector_Blue: return 2;
        default: return -1;
    }
}

bool bad_channel(const char* operation, QOB::BalanceSelector channel) {
    return fail(kInvalidArgument, std::string(operation) + ": selector " + std::to_string(channel) +
                                      " names no colour channel (Red, Green or Blue)");
}

}  // namespace

X1Camera::X1Camera(std::shared_ptr<devices::VirtualDevice> device,
                   std::shared_ptr<DeviceState> state)
    : CameraCore(std::move(device), std::move(state), "X1") {}

std::shared_ptr<X1Camera> X1Camera::make(std::shared_ptr<devices::VirtualDevice> device,
                                         std::shared_ptr<DeviceState> state) {
    auto camera = std::make_shared<X1Camera>(std::move(device), std::move(state));
    const devices::Resolution& sensor = camera->profile().cameras.front();
    if (!camera->results_.allocate(QOB::Size(sensor.width, sensor.height))) return nullptr;
    return camera;
}

// --- capture ----------------------------------------------------------------------------------

bool X1Camera::check_options(const char* operation, const Options& options) const {
    const Verdict verdict = check_x1_options(options, profile(), limits_);
    return verdict ? refuse(operation, *verdict) : true;
}

X1Camera::Options X1Camera::saved_or_default() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->saved_x1.value_or(Options());
}

X1Camera::Settings X1Camera::settings() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    Settings s;
    for (int c = 0; c < 3; ++c) s.balance[c] = balance_[c];
    s.transform = transform_;
    return s;
}

bool X1Camera::output_transform(const char* operation, const World& world,
                                const Transform& transform, bool to_camera,
                                Eigen::Matrix4d* output) const {
    using Select = QOB::X1::CustomTransformOptions;
    if (transform.coordinate_select == Select::CoordinateSelect_Disabled) {
        *output = to_camera ? Eigen::Matrix4d::Identity() : optics_.ref_to_projector.matrix();
        return true;
    }
    const Eigen::Matrix4d t =
        Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(transform.transform);
    if (transform.coordinate_select == Select::CoordinateSelect_Camera) {
        *output = t;
        return true;
    }
    Eigen::Matrix4d to_board;
    if (!reference_to_board(operation, world, &to_board)) return false;
    *output = t * to_board;
    return true;
}

bool X1Camera::capture(const char* operation, const Options* given) {
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true)) return false;
    const Options options = given ? *given : saved_or_default();
    if (!check_options(operation, options)) return false;
    const Settings s = settings();
    const Clock::time_point started = Clock::now();
    const std::uint64_t k = captures_so_far();
    const World world = device_world(profile(), k);
    Request3D request = request_3d(options, profile());
    if (!output_transform(operation, world, s.transform, options.transform_to_camera,
                          &request.output)) {
        return false;
    }
    Request2D request_image = request_2d(options);
    for (int c = 0; c < 3; ++c) request.balance[c] = request_image.balance[c] = s.balance[c];

    // The image is rendered once, with the 2-D settings. The frames keep their memory from
    // capture to capture (capture_mutex_ guards them).
    request.image = false;
    try {
        capture_or_replay_3d(profile(), k, optics_, world, request, &frame_);
        capture_or_replay_2d(profile(), k, optics_, world, request_image, &image_);
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemory, std::string(operation) + ": not enough memory for the capture");
    }
    take_time(frame_.acquisition_ms + image_.acquisition_ms, started);
    if (!results_.store_3d(frame_, image_)) {
        return fail(kInvalidState,
                    std::string(operation) + ": the capture does not match the sensor's size");
    }
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        captured_3d_ = true;
    }
    count_capture(k);
    return true;
}

bool X1Camera::capture_2d(const char* operation, const Options* given) {
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true)) return false;
    const Options options = given ? *given : saved_or_default();
    if (!check_options(operation, options)) return false;
    const Settings s = settings();
    const Clock::time_point started = Clock::now();
    const std::uint64_t k = captures_so_far();
    Request2D request = request_2d(options);
    for (int c = 0; c < 3; ++c) request.balance[c] = s.balance[c];
    capture_or_replay_2d(profile(), k, optics_, device_world(profile(), k), request, &image_);
    take_time(image_.acquisition_ms, started);
    if (!results_.store_2d(image_)) {
        return fail(kInvalidState,
                    std::string(operation) + ": the capture does not match the sensor's size");
    }
    count_capture(k);
    return true;
}

// --- properties -------------------------------------------------------------------------------

bool X1Camera::set_custom_transform(const Transform& transform) {
    const std::string problem = transform_problem(transform);
    if (!problem.empty()) {
        const bool select = transform.coordinate_select >
                            QOB::X1::CustomTransformOptions::CoordinateSelect_CaliBoard;
        return fail(select ? kInvalidArgument : kOutOfRange,
                    "X1::SetCustomTransformation: " + problem);
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    transform_ = transform;
    return true;
}

X1Camera::Transform X1Camera::custom_transform() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return transform_;
}

bool X1Camera::temperature(QOB::CameraTempSelector part, float* celsius) {
    return part_temperature_now("X1::GetCameraTemperature", part, celsius);
}

bool X1Camera::set_balance(QOB::BalanceSelector channel, float ratio) {
    const char* operation = "X1::SetBalanceRatio";
    const int c = channel_index(channel);
    if (c < 0) return bad_channel(operation, channel);
    if (!limits_.balance_ratio.contains(ratio)) {
        return fail(kOutOfRange, std::string(operation) + ": ratio " + number_text(ratio) +
                                     " is outside " + number_text(limits_.balance_ratio.min) +
                                     " to " + number_text(limits_.balance_ratio.max));
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    balance_[c] = ratio;
    return true;
}

bool X1Camera::balance(QOB::BalanceSelector channel, float* ratio) {
    const int c = channel_index(channel);
    if (c < 0) return bad_channel("X1::GetBalanceRatio", channel);
    std::lock_guard<std::mutex> lock(state_mutex_);
    *ratio = static_cast<float>(balance_[c]);
    return true;
}

bool X1Camera::balance_range(QOB::BalanceSelector channel) {
    return channel_index(channel) >= 0 || bad_channel("X1::GetBalanceRange", channel);
}

// --- tuning -----------------------------------------------------------------------------------

bool X1Camera::auto_white_balance(int frames, const Options& options, const QOB::ROI& roi) {
    const char* operation = "X1::AutoWhiteBalance";
    if (frames < 1) {
        return fail(kInvalidArgument, std::string(operation) + ": frames " +
                                          std::to_string(frames) + " must be at least 1");
    }
    if (frames > 100) {
        return fail(kOutOfRange, std::string(operation) + ": frames " + std::to_string(frames) +
                                     " is outside 1 to 100");
    }
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true) || !check_options(operation, options) ||
        !check_roi(operation, roi)) {
        return false;
    }
    if (const Verdict replayed = tuning_refusal(profile())) return refuse(operation, *replayed);
    double ratios[3];
    const Settings s = settings();
    for (int c = 0; c < 3; ++c) ratios[c] = s.balance[c];
    const Verdict verdict =
        balance_to_grey(tuning_renderer(optics_, device_world(profile(), captures_so_far())),
                        request_2d(options), roi, frames, limits_.balance_ratio, ratios);
    if (verdict) return refuse(operation, *verdict);
    std::lock_guard<std::mutex> lock(state_mutex_);
    for (int c = 0; c < 3; ++c) balance_[c] = ratios[c];
    return true;
}

bool X1Camera::auto_capture_setting(Options* options, const QOB::ROI& roi) {
    return tune("X1::GetAutoCaptureSetting", options, roi, tune_capture<Options>);
}

bool X1Camera::auto_hdr_setting(Options* options, const QOB::ROI& roi) {
    return tune("X1::GetAutoHdrCaptureSetting", options, roi, tune_hdr<Options>);
}

bool X1Camera::tune(const char* operation, Options* options, const QOB::ROI& roi,
                    const Tuner& tuner) {
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true) || !check_options(operation, *options) ||
        !check_roi(operation, roi)) {
        return false;
    }
    if (const Verdict replayed = tuning_refusal(profile())) return refuse(operation, *replayed);
    const Settings s = settings();
    Request2D image = request_2d(*options);
    for (int c = 0; c < 3; ++c) image.balance[c] = s.balance[c];
    tuner(tuning_renderer(optics_, device_world(profile(), captures_so_far())), image, roi, limits_,
          options);
    return true;
}

bool X1Camera::auto_noise_removal_setting(Options* options) {
    const char* operation = "X1::GetAutoNoiseRemovalSetting";
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true) || !check_options(operation, *options)) return false;
    bool have_capture;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        have_capture = captured_3d_;
    }
    PointMapCopy points;
    if (have_capture) {
        if (!copy_of(operation, *results_.points(), &points)) return false;
    } else {
        // Nothing captured yet: one capture of its own, in the camera frame, kept to itself.
        const Clock::time_point started = Clock::now();
        Request3D request = request_3d(*options, profile());
        Frame frame;
        const std::uint64_t k = captures_so_far();
        capture_or_replay_3d(profile(), k, optics_, device_world(profile(), k), request, &frame);
        take_time(frame.acquisition_ms, started);
        points.size = QOB::Size(frame.width, frame.height);
        points.points = std::move(frame.points);
    }
    if (points.points.size() < 3 * std::size_t(points.size.width) * points.size.height) {
        return fail(kInvalidState, std::string(operation) + ": no point map to measure");
    }
    const Verdict verdict =
        set_noise_removal(points.points.data(), points.size.width, points.size.height, options);
    return !verdict || refuse(operation, *verdict);
}

// --- persistence ------------------------------------------------------------------------------

bool X1Camera::save_options(const Options& options) {
    if (!check_options("X1::SaveCaptureOptionParameters", options)) return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->saved_x1 = options;
    return true;
}

bool X1Camera::load_options(Options* options) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->saved_x1) {
        return fail(kNotFound,
                    "X1::LoadCaptureOptionParameters: no capture options are saved on this device");
    }
    *options = *state_->saved_x1;
    return true;
}

bool X1Camera::save_settings(const char* file_name) {
    X1Settings s;
    s.bandwidth_mb_s = bandwidth();
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        for (int c = 0; c < 3; ++c) s.balance[0][c] = balance_[c];
        s.transform = transform_;
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        s.options = state_->saved_x1;
    }
    return save_settings_file("X1::SaveSettingToFile", file_name, s, profile());
}

bool X1Camera::load_settings(const char* file_name) {
    X1Settings s;
    if (!load_settings_file("X1::LoadSettingFromFile", file_name, profile(), limits_, &s)) {
        return false;
    }
    set_bandwidth_unchecked(s.bandwidth_mb_s);
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        for (int c = 0; c < 3; ++c) balance_[c] = static_cast<float>(s.balance[0][c]);
        transform_ = s.transform;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->saved_x1 = s.options;
    return true;
}

}  // namespace camera
}  // namespace qobemu
