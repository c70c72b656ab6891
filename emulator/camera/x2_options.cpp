/*
 * Checks X2 capture options against a device and translates accepted ones into render requests.
 * check_options runs the shared checks first, then the X2's own, and returns the Checker's
 * verdict. The request builders start from the shared request and overwrite fields, and
 * line_scan_request builds on request_3d in turn. They do no checking themselves, so options
 * should pass check_options first.
 */
#include "camera/x2_options.h"

#include <string>

#include "core/errors.h"

namespace qobemu {
namespace camera {
namespace {

bool names_colour(QOB::ProjectorColor c) {
    return c == QOB::ProjectorColor_Red || c == QOB::ProjectorColor_Green ||
           c == QOB::ProjectorColor_Blue || c == QOB::ProjectorColor_White;
}

}  // namespace

Verdict check_options(const QOB::X2::CaptureOptions& o, const devices::DeviceProfile& profile,
                      const CameraLimits& limits) {
    Checker c;
    check_common_options(o, profile, limits, &c);
    if (!c.failed() && o.transform_to_camera != QOB::CameraID_Left &&
        o.transform_to_camera != QOB::CameraID_Right) {
        c.refuse(kInvalidArgument, "transform_to_camera " + std::to_string(o.transform_to_camera) +
                                       " names neither CameraID_Left nor CameraID_Right");
    }
    // Comes before the device check so that a value naming no colour is refused as
    // kInvalidArgument, not as kUnsupported.
    if (!c.failed() && !names_colour(o.projector_color)) {
        c.refuse(kInvalidArgument,
                 "projector_color " + std::to_string(o.projector_color) + " names no colour");
    }
    // profile.colors is a bit mask, and each bit of the requested colour must be in it: with
    // colors 0b001, a colour of 0b011 leaves 0b001 and is refused.
    if (!c.failed() && (profile.colors & o.projector_color) != unsigned(o.projector_color)) {
        c.refuse(kUnsupported, "projector_color " + std::to_string(o.projector_color) +
                                   " is not a colour this device's projector has");
    }
    c.range("edge_noise_reduction_threshold", o.edge_noise_reduction_threshold, 0, 255);
    c.range("line_scanner_scan_time_ms", o.line_scanner_scan_time_ms, 1, 60000);
    c.range("line_scanner_exposure_time_us", o.line_scanner_exposure_time_us, 10, 100000);
    c.range("line_scanner_min_distance", o.line_scanner_min_distance, 0, 100000);
    c.range("line_scanner_max_distance", o.line_scanner_max_distance, 0, 100000);
    // A maximum of 0 means no limit, so minimum 500 with maximum 0 passes, while minimum 500 with
    // maximum 400 is refused.
    if (!c.failed() && o.line_scanner_max_distance > 0 &&
        o.line_scanner_min_distance > o.line_scanner_max_distance) {
        c.refuse(kOutOfRange, "line_scanner_min_distance " +
                                  std::to_string(o.line_scanner_min_distance) +
                                  " is above line_scanner_max_distance " +
                                  std::to_string(o.line_scanner_max_distance));
    }
    check_capture_roi(o.roi, &c);
    return c.verdict();
}

Request3D request_3d(const QOB::X2::CaptureOptions& o, const devices::DeviceProfile&) {
    Request3D r = common_request_3d(o);
    r.color = o.projector_color;
    r.correspondence = o.correspond2d;
    return r;
}

Request2D image_request(const QOB::X2::CaptureOptions& o) {
    Request2D r = request_2d(o);
    r.color = o.projector_color;
    return r;
}

// Mode and exposures replace what request_3d put there. A line exposure of 500 us becomes the
// single exposure 500 / 1000.0 * 40.0 = 20.0.
Request3D line_scan_request(const QOB::X2::CaptureOptions& o,
                            const devices::DeviceProfile& profile) {
    Request3D r = request_3d(o, profile);
    r.mode = QOB::CaptureMode_FixedLineScan;
    // A laser line is far brighter than a fringe pattern: its exposure is microseconds.
    r.exposures = {Exposure{o.line_scanner_exposure_time_us / 1000.0 * 40.0, 0.0, 240, 1}};
    // A distance of 0 leaves the truncation bound from the common request in place.
    if (o.line_scanner_min_distance > 0) r.truncate_z_min = o.line_scanner_min_distance;
    if (o.line_scanner_max_distance > 0) r.truncate_z_max = o.line_scanner_max_distance;
    return r;
}

}  // namespace camera
}  // namespace qobemu
