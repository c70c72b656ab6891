// The X2 capture options: the fields shared with the X1 record (options_common.h) and the X2's
// own: transform_to_camera CameraID_Left or CameraID_Right (-1 otherwise); projector_color a
// colour the device's projector has (-5 otherwise, -1 for a value that names no colour);
// edge_noise_reduction_threshold 0 to 255; line_scanner_scan_time_ms 1 to 60000;
// line_scanner_exposure_time_us 10 to 100000; line_scanner_min/max_distance 0 to 100000 mm
// (0: no limit), the minimum not above a nonzero maximum.
#pragma once

#include "QOB/QOB.h"
#include "camera/limits.h"
#include "camera/options_common.h"
#include "core/refusal.h"
#include "devices/device_profile.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

Verdict check_options(const QOB::X2::CaptureOptions& options, const devices::DeviceProfile& profile,
                      const CameraLimits& limits);

// The 3-D request of the options; output and balance come from the camera's state. The X2's
// record names the projector's colour itself, so the profile is not needed.
Request3D request_3d(const QOB::X2::CaptureOptions& options, const devices::DeviceProfile&);

// The 2-D image of the options, lit in the projector's colour; balance comes from the camera.
Request2D image_request(const QOB::X2::CaptureOptions& options);

// The line scan's 3-D request: the laser's exposure and the distance limits as truncation.
Request3D line_scan_request(const QOB::X2::CaptureOptions& options,
                            const devices::DeviceProfile& profile);

}  // namespace camera
}  // namespace qobemu
