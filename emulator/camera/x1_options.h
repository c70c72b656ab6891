// The X1 capture options: which records the device accepts, and what they ask of the capture
// pipeline.
//
// Every field is checked, HDR entries only as far as hdr_exposure_times uses them and the plain
// exposure fields (exposure_time_3d, gain_3d, projector_brightness, scan_times) only without HDR.
// Ranges of exposure, gain, gamma, brightness and scan times are the device's (limits.h); the
// others are:
//   light_contrast_threshold 0 to 255; confidence_threshold 0 to 1;
//   calc_normal_radius 1 to 64 (when calc_normal); smooth_sigma 0.1 to 10 (0 to 10 without
//   smoothing);
//   noise_removal_distance, downsample_distance 0 to 100 mm; noise_removal_point_number 0 to
//   10000; filter_range, phase_filter_range, reflection_filter_threshold 0 to 255;
//   bilateral_filter_kernal_size 0 to 31, its sigmas 0 to 1000;
//   truncate_z_min <= truncate_z_max, both finite; every HDR gain entry finite (all of them,
//   so that any accepted record can be written to a settings file);
//   roi by the sensor's rules (roi_rules.h).
// A value outside its range is refused with -7, an enumeration value that names nothing with -1,
// a capture mode the device does not offer with -5.
#pragma once

#include "QOB/QOB.h"
#include "camera/limits.h"
#include "camera/options_common.h"
#include "core/refusal.h"
#include "devices/device_profile.h"
#include "render/optics.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

Verdict check_options(const QOB::X1::CaptureOptions& options, const devices::DeviceProfile& profile,
                      const CameraLimits& limits);

// The 3-D request of the options; output (reference camera frame to output frame) and balance
// come from the camera's state.
Request3D request_3d(const QOB::X1::CaptureOptions& options, const devices::DeviceProfile& profile);

// The 2-D image of the options; balance comes from the camera's state.
inline Request2D image_request(const QOB::X1::CaptureOptions& options) {
    return request_2d(options);
}

}  // namespace camera
}  // namespace qobemu
