/*
 * Builds the two-camera X2 on the camera core: camera ids become indices for images and
 * calibration, a transform is chosen for the output frame, and the fixed line scan is run.
 * Starting a scan computes the complete frame at once and hands it to line_scan_ with a first row
 * and a duration; while it runs, idle refuses with an error. Both close and end stop the scan
 * before shutting the core down.
 */
#include "camera/x2_camera.h"

#include <string>

#include "camera/x2_options.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "render/device_world.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

bool X2Camera::allocate() {
    if (!CameraModel::allocate()) return false;
    const devices::Resolution& sensor = profile().cameras.front();
    if (line_scan_.allocate(QOB::Size(sensor.width, sensor.height))) return true;
    // The results were allocated just above; they are ended again so that a failed allocate does
    // not leave them without a scan map.
    results_.end();
    return false;
}

void X2Camera::end() {
    stop_line_scan(true);
    end_core();
    line_scan_.end();  // the map object is kept: calls in flight may still read it
}

void X2Camera::close() {
    stop_line_scan(true);
    CameraCore::close();
}

int X2Camera::camera_index(const char* operation, QOB::CameraID camera) const {
    if (camera == QOB::CameraID_Left) return 0;
    // The right id is accepted only when the optics hold a second camera, so a returned 1 is a
    // valid index into optics_.cameras.
    if (camera == QOB::CameraID_Right && optics_.cameras.size() > 1) return 1;
    fail(kInvalidArgument,
         std::string(operation) + ": camera " + std::to_string(camera) +
             " is not one camera of this device (CameraID_Left or CameraID_Right)");
    return -1;
}

bool X2Camera::scan_runs(const char* operation) const {
    return fail(kInvalidState, std::string(operation) + ": a fixed line scan is running");
}

bool X2Camera::idle(const char* operation) { return !line_scan_.running() || scan_runs(operation); }

bool X2Camera::output_transform(const char* operation, const World& world,
                                const Transform& transform, const Options& options,
                                Eigen::Matrix4d* output) const {
    const Eigen::Matrix4d to_right = optics_.ref_to_camera.back().matrix();
    if (transform.coordinate_select == Transform::CoordinateSelect_Disabled) {
        *output = options.transform_to_camera == QOB::CameraID_Right ? to_right
                                                                     : Eigen::Matrix4d::Identity();
        return true;
    }
    // The 16 numbers are stored row by row while Eigen defaults to columns. Without RowMajor the
    // matrix would be transposed and transform[3], the end of the first row, would land in the
    // last row.
    const Eigen::Matrix4d t =
        Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(transform.transform);
    if (transform.coordinate_select == Transform::CoordinateSelect_CameraLeft) {
        *output = t;
        return true;
    }
    // The right-hand factor acts first: a point goes into the right camera's frame, then through
    // the custom matrix. If to_right moves x by -60 and t doubles it, x = 100 becomes 40 and then
    // 80; the other order would give 140.
    if (transform.coordinate_select == Transform::CoordinateSelect_CameraRight) {
        *output = t * to_right;
        return true;
    }
    Eigen::Matrix4d to_board;
    if (!reference_to_board(operation, world, &to_board)) return false;
    *output = t * to_board;
    return true;
}

bool X2Camera::capture_2d(const char* operation, QOB::CameraID id, const Options* options) {
    const int c = camera_index(operation, id);
    return c >= 0 && capture_2d_of(operation, c, options);
}

QOB::Image X2Camera::image(QOB::CameraID id) {
    const int c = camera_index("X2::GetImage", id);
    if (c < 0) return QOB::Image();
    return c == 0 ? results_.image() : results_.right_image();
}

// --- fixed line scan --------------------------------------------------------------------------

bool X2Camera::start_line_scan(const char* operation, const Options* given) {
    std::lock_guard<std::mutex> busy(capture_mutex_);
    Options options;
    if (!ready(operation, true) || !options_for(operation, given, &options) || !idle(operation)) {
        return false;
    }
    const Settings s = settings();
    const World world = device_world(profile(), captures_so_far());
    Request3D request = line_scan_request(options, profile());
    if (!output_transform(operation, world, s.transform, options, &request.output)) return false;
    request.image = false;
    // What the whole sweep will measure; the scan reveals it row by row as the line passes.
    auto frame = std::make_shared<Frame>();
    capture_3d(optics_, world, request, frame.get());
    keep_capture(*frame, world, request);
    // The position is a fraction of the height in 65536ths: 32768 on a frame 1200 rows high gives
    // row 600. Multiplying before dividing matters, as 32768 / 65536 is 0 in integers.
    const std::size_t first_row =
        std::size_t(options.line_scanner_laser_position) * frame->height / 65536;
    // Milliseconds to seconds, then stretched or shortened by the device's time scale: 2000 ms at
    // a scale of 0.5 lasts 1 second.
    const double seconds =
        options.line_scanner_scan_time_ms / 1000.0 * device_time_scale(profile());
    return line_scan_.start(std::move(frame), first_row, seconds) || scan_runs(operation);
}

// With quiet set the result is true even when nothing was running, and no error is recorded;
// otherwise that case fails with kInvalidState.
bool X2Camera::stop_line_scan(bool quiet) {
    return line_scan_.stop() || quiet ||
           fail(kInvalidState, "X2::StopFixedLineScan: no fixed line scan is running");
}

// --- per-camera properties --------------------------------------------------------------------

bool X2Camera::temperature(QOB::CameraID id, QOB::CameraTempSelector part, float* celsius) {
    const char* operation = "X2::GetCameraTemperature";
    return camera_index(operation, id) >= 0 && part_temperature_now(operation, part, celsius);
}

bool X2Camera::extrinsic(QOB::CameraID id, float matrix[16]) const {
    const int c = camera_index("X2::GetExtrinsicMatrix", id);
    if (c < 0) return false;
    Optics::extrinsic(optics_.ref_to_camera[c], matrix);
    return true;
}

bool X2Camera::intrinsics(QOB::CameraID id, float k[9], float d[5]) const {
    const int c = camera_index("X2::GetIntrinsicParameters", id);
    if (c < 0) return false;
    optics_.cameras[c].intrinsics(k, d);
    return true;
}

}  // namespace camera
}  // namespace qobemu
