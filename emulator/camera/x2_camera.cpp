#include "camera/x2_camera.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "camera/auto_settings.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "store/store.h"
#include "render/device_world.h"
#include "camera/settings_file.h"
#include "render/stereo.h"
#include "camera/tuning.h"
#include "camera/x2_options.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

X2Camera::X2Camera(std::shared_ptr<devices::VirtualDevice> device,
                   std::shared_ptr<DeviceState> state)
    : CameraCore(std::move(device), std::move(state), "X2") {}

X2Camera::~X2Camera() { stop_line_scan(true); }

std::shared_ptr<X2Camera> X2Camera::make(std::shared_ptr<devices::VirtualDevice> device,
                                         std::shared_ptr<DeviceState> state) {
    auto camera = std::make_shared<X2Camera>(std::move(device), std::move(state));
    const devices::Resolution& sensor = camera->profile().cameras.front();
    const QOB::Size size(sensor.width, sensor.height);
    if (!camera->results_.allocate(size, true)) return nullptr;
    camera->line_map_ = make_camera_point_map(QOB::PointMapType::PointsNormals, size);
    camera->line_points_ = find_point_map(camera->line_map_);
    if (!camera->line_points_) {
        camera->results_.end();
        return nullptr;
    }
    const std::size_t n = std::size_t(size.width) * size.height;
    // Already in its table: a handle naming it (a forged one too) may reach it meanwhile.
    std::lock_guard<std::mutex> lock(camera->line_points_->mutex);
    std::fill(camera->line_points_->points, camera->line_points_->points + 3 * n, kNaN);
    std::fill(camera->line_points_->normals, camera->line_points_->normals + 3 * n, kNaN);
    return camera;
}

void X2Camera::end() {
    stop_line_scan(true);
    end_core();
    end_camera_object(line_map_);  // kept: calls in flight may still read it (it names nothing)
}

void X2Camera::close_x2() {
    stop_line_scan(true);
    close();
}

int X2Camera::camera_index(const char* operation, QOB::CameraID camera) const {
    if (camera == QOB::CameraID_Left) return 0;
    if (camera == QOB::CameraID_Right && optics_.cameras.size() > 1) return 1;
    fail(kInvalidArgument,
         std::string(operation) + ": camera " + std::to_string(camera) +
             " is not one camera of this device (CameraID_Left or CameraID_Right)");
    return -1;
}

bool X2Camera::check_options(const char* operation, const Options& options) const {
    const Verdict verdict = check_x2_options(options, profile(), limits_);
    return verdict ? refuse(operation, *verdict) : true;
}

X2Camera::Options X2Camera::saved_or_default() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->saved_x2.value_or(Options());
}

X2Camera::Settings X2Camera::settings() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    Settings s;
    std::memcpy(s.balance, balance_, sizeof balance_);
    s.transform = transform_;
    return s;
}

bool X2Camera::scanning() {
    std::lock_guard<std::mutex> lock(scan_mutex_);
    return scan_running_;
}

bool X2Camera::output_transform(const char* operation, const World& world,
                                const Transform& transform, QOB::CameraID frame,
                                Eigen::Matrix4d* output) const {
    using Select = QOB::X2::CustomTransformOptions;
    const Eigen::Matrix4d to_right = optics_.ref_to_camera.back().matrix();
    if (transform.coordinate_select == Select::CoordinateSelect_Disabled) {
        *output = frame == QOB::CameraID_Right ? to_right : Eigen::Matrix4d::Identity();
        return true;
    }
    const Eigen::Matrix4d t =
        Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(transform.transform);
    if (transform.coordinate_select == Select::CoordinateSelect_CameraLeft) {
        *output = t;
        return true;
    }
    if (transform.coordinate_select == Select::CoordinateSelect_CameraRight) {
        *output = t * to_right;
        return true;
    }
    Eigen::Matrix4d to_board;
    if (!reference_to_board(operation, world, &to_board)) return false;
    *output = t * to_board;
    return true;
}

// --- captures ---------------------------------------------------------------------------------

bool X2Camera::capture(const char* operation, const Options* given) {
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true)) return false;
    if (scanning()) {
        return fail(kInvalidState, std::string(operation) + ": a fixed line scan is running");
    }
    const Options options = given ? *given : saved_or_default();
    if (!check_options(operation, options)) return false;
    const Settings s = settings();
    const Clock::time_point started = Clock::now();
    const std::uint64_t k = captures_so_far();
    const World world = device_world(profile(), k);
    Request3D request = request_3d(options);
    if (!output_transform(operation, world, s.transform, options.transform_to_camera,
                          &request.output)) {
        return false;
    }
    request.image = false;  // each camera's image under the 2-D settings below
    for (int c = 0; c < 3; ++c) request.balance[c] = s.balance[0][c];
    capture_3d(optics_, world, request, &frame_);
    double image_ms = 0.0;
    for (std::size_t cam = 0; cam < 2; ++cam) {
        Request2D r = request_2d(options);
        r.color = options.projector_color;
        for (int c = 0; c < 3; ++c) r.balance[c] = s.balance[cam][c];
        camera::capture_2d(view_of(optics_, cam), world_of(optics_, world, cam), r, &image_[cam]);
        image_ms = std::max(image_ms, image_[cam].acquisition_ms);  // both sensors at once
    }
    take_time(frame_.acquisition_ms + image_ms, started);
    if (!results_.store_3d(frame_, image_[0]) || !results_.store_2d(image_[1], 1)) {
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

bool X2Camera::capture_2d(const char* operation, QOB::CameraID id, const Options* given) {
    const int cam = camera_index(operation, id);
    if (cam < 0) return false;
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true)) return false;
    if (scanning()) {
        return fail(kInvalidState, std::string(operation) + ": a fixed line scan is running");
    }
    const Options options = given ? *given : saved_or_default();
    if (!check_options(operation, options)) return false;
    const Settings s = settings();
    const Clock::time_point started = Clock::now();
    const std::uint64_t k = captures_so_far();
    Request2D request = request_2d(options);
    request.color = options.projector_color;
    for (int c = 0; c < 3; ++c) request.balance[c] = s.balance[cam][c];
    const World world = device_world(profile(), k);
    camera::capture_2d(view_of(optics_, cam), world_of(optics_, world, cam), request, &image_[cam]);
    take_time(image_[cam].acquisition_ms, started);
    if (!results_.store_2d(image_[cam], cam)) {
        return fail(kInvalidState,
                    std::string(operation) + ": the capture does not match the sensor's size");
    }
    count_capture(k);
    return true;
}

QOB::Image X2Camera::image(QOB::CameraID id) {
    const int cam = camera_index("X2::GetImage", id);
    if (cam < 0) return QOB::Image();
    return cam == 0 ? results_.image() : results_.right_image();
}

// --- fixed line scan --------------------------------------------------------------------------

bool X2Camera::start_line_scan(const char* operation, const Options* given) {
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true)) return false;
    const Options options = given ? *given : saved_or_default();
    if (!check_options(operation, options)) return false;
    {
        std::lock_guard<std::mutex> lock(scan_mutex_);
        if (scan_running_) {
            return fail(kInvalidState, std::string(operation) + ": a fixed line scan is running");
        }
    }
    const Settings s = settings();
    const World world = device_world(profile(), captures_so_far());
    Request3D request = line_scan_request(options);
    if (!output_transform(operation, world, s.transform, options.transform_to_camera,
                          &request.output)) {
        return false;
    }
    request.image = false;
    // What the whole sweep will measure; the worker reveals it row by row as the line passes.
    auto frame = std::make_shared<Frame>();
    capture_3d(optics_, world, request, frame.get());
    const std::size_t n = std::size_t(frame->width) * frame->height;
    {
        std::lock_guard<std::mutex> lock(line_points_->mutex);
        set_current_size(*line_points_, QOB::Size(frame->width, frame->height));
        std::fill(line_points_->points, line_points_->points + 3 * n, kNaN);
        std::fill(line_points_->normals, line_points_->normals + 3 * n, kNaN);
    }
    const std::size_t first_row =
        std::size_t(options.line_scanner_laser_position) * frame->height / 65536;
    const double seconds =
        options.line_scanner_scan_time_ms / 1000.0 * device_time_scale(profile());
    std::lock_guard<std::mutex> lock(scan_mutex_);
    scan_running_ = true;
    scan_stopping_ = false;
    scan_thread_ = std::thread(&X2Camera::scan_rows, this, frame, first_row, seconds);
    return true;
}

void X2Camera::scan_rows(std::shared_ptr<Frame> frame, std::size_t first_row, double seconds) {
    const std::size_t h = frame->height, w = frame->width;
    const Clock::time_point started = Clock::now();
    for (std::size_t done = 0; done < h; ++done) {
        {
            std::unique_lock<std::mutex> lock(scan_mutex_);
            const auto due = started + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds * done / h));
            if (scan_stop_.wait_until(lock, due, [this] { return scan_stopping_; })) return;
        }
        const std::size_t row = (first_row + done) % h;
        std::lock_guard<std::mutex> lock(line_points_->mutex);
        std::memcpy(line_points_->points + 3 * row * w, frame->points.data() + 3 * row * w,
                    3 * w * sizeof(double));
        if (frame->normals.size() == frame->points.size()) {
            std::memcpy(line_points_->normals + 3 * row * w, frame->normals.data() + 3 * row * w,
                        3 * w * sizeof(double));
        }
    }
}

bool X2Camera::stop_line_scan(bool quiet) {
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(scan_mutex_);
        if (!scan_running_) {
            if (quiet) return true;
            return fail(kInvalidState, "X2::StopFixedLineScan: no fixed line scan is running");
        }
        scan_running_ = false;
        scan_stopping_ = true;
        worker = std::move(scan_thread_);
    }
    scan_stop_.notify_all();
    if (worker.joinable()) worker.join();
    return true;
}

// --- properties -------------------------------------------------------------------------------

bool X2Camera::set_custom_transform(const Transform& transform) {
    const std::string problem = transform_problem(transform);
    if (!problem.empty()) {
        const bool select = transform.coordinate_select >
                            QOB::X2::CustomTransformOptions::CoordinateSelect_CaliBoard;
        return fail(select ? kInvalidArgument : kOutOfRange,
                    "X2::SetCustomTransformation: " + problem);
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    transform_ = transform;
    return true;
}

X2Camera::Transform X2Camera::custom_transform() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return transform_;
}

bool X2Camera::temperature(QOB::CameraID id, QOB::CameraTempSelector part, float* celsius) {
    const char* operation = "X2::GetCameraTemperature";
    if (camera_index(operation, id) < 0) return false;
    return part_temperature_now(operation, part, celsius);
}

bool X2Camera::extrinsic(QOB::CameraID id, float matrix[16]) const {
    const int cam = camera_index("X2::GetExtrinsicMatrix", id);
    if (cam < 0) return false;
    Optics::extrinsic(optics_.ref_to_camera[cam], matrix);
    return true;
}

bool X2Camera::intrinsics(QOB::CameraID id, float k[9], float d[5]) const {
    const int cam = camera_index("X2::GetIntrinsicParameters", id);
    if (cam < 0) return false;
    optics_.cameras[cam].intrinsics(k, d);
    return true;
}

// --- tuning and persistence -------------------------------------------------------------------

bool X2Camera::auto_white_balance(int frames, const Options& options, const QOB::ROI& roi) {
    const char* operation = "X2::AutoWhiteBalance";
    if (frames < 1 || frames > 100) {
        return fail(
            frames < 1 ? kInvalidArgument : kOutOfRange,
            std::string(operation) + ": frames " + std::to_string(frames) + " is outside 1 to 100");
    }
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true) || !check_options(operation, options) ||
        !check_roi(operation, roi)) {
        return false;
    }
    const Settings s = settings();
    const World world = device_world(profile(), captures_so_far());
    double ratios[2][3];
    for (std::size_t cam = 0; cam < 2; ++cam) {  // each camera balanced on its own view
        for (int c = 0; c < 3; ++c) ratios[cam][c] = s.balance[cam][c];
        Request2D request = request_2d(options);
        request.color = options.projector_color;
        const Verdict verdict =
            balance_to_grey(tuning_renderer(view_of(optics_, cam), world_of(optics_, world, cam)),
                            request, roi, frames, limits_.balance_ratio, ratios[cam]);
        if (verdict) return refuse(operation, *verdict);
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    std::memcpy(balance_, ratios, sizeof balance_);
    return true;
}

bool X2Camera::auto_capture_setting(Options* options, const QOB::ROI& roi) {
    return tune("X2::GetAutoCaptureSetting", options, roi, tune_capture<Options>);
}

bool X2Camera::auto_hdr_setting(Options* options, const QOB::ROI& roi) {
    return tune("X2::GetAutoHdrCaptureSetting", options, roi, tune_hdr<Options>);
}

// Measured on the left camera's view: the point map lies on its grid, and the right camera sees
// nearly the same scene under the same projector.
bool X2Camera::tune(const char* operation, Options* options, const QOB::ROI& roi,
                    const Tuner& tuner) {
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true) || !check_options(operation, *options) ||
        !check_roi(operation, roi)) {
        return false;
    }
    if (scanning()) {
        return fail(kInvalidState, std::string(operation) + ": a fixed line scan is running");
    }
    const Settings s = settings();
    Request2D image = request_2d(*options);
    image.color = options->projector_color;
    for (int c = 0; c < 3; ++c) image.balance[c] = s.balance[0][c];
    const World world = device_world(profile(), captures_so_far());
    tuner(tuning_renderer(view_of(optics_, 0), world_of(optics_, world, 0)), image, roi, limits_,
          options);
    return true;
}

bool X2Camera::auto_noise_removal_setting(Options* options) {
    const char* operation = "X2::GetAutoNoiseRemovalSetting";
    std::lock_guard<std::mutex> busy(capture_mutex_);
    if (!ready(operation, true) || !check_options(operation, *options)) return false;
    Frame frame;
    capture_3d(optics_, device_world(profile(), captures_so_far()), request_3d(*options), &frame);
    const Verdict verdict =
        set_noise_removal(frame.points.data(), frame.width, frame.height, options);
    return !verdict || refuse(operation, *verdict);
}

bool X2Camera::save_options(const Options& options) {
    if (!check_options("X2::SaveCaptureOptionParameters", options)) return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->saved_x2 = options;
    return true;
}

bool X2Camera::load_options(Options* options) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->saved_x2) {
        return fail(kNotFound,
                    "X2::LoadCaptureOptionParameters: no capture options are saved on this device");
    }
    *options = *state_->saved_x2;
    return true;
}

bool X2Camera::save_settings(const char* file_name) {
    X2Settings s;
    s.bandwidth_mb_s = bandwidth();
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        std::memcpy(s.balance, balance_, sizeof balance_);
        s.transform = transform_;
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        s.options = state_->saved_x2;
    }
    return save_settings_file("X2::SaveSettingToFile", file_name, s, profile());
}

bool X2Camera::load_settings(const char* file_name) {
    X2Settings s;
    if (!load_settings_file("X2::LoadSettingFromFile", file_name, profile(), limits_, &s)) {
        return false;
    }
    set_bandwidth_unchecked(s.bandwidth_mb_s);
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        std::memcpy(balance_, s.balance, sizeof balance_);
        transform_ = s.transform;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->saved_x2 = s.options;
    return true;
}

}  // namespace camera
}  // namespace qobemu
