// What a replay device's camera captures: the frames of its recording (replay/replay_recording.h)
// in order, looping, instead of a rendering of a scene. The device's k-th capture since its
// configuration (3-D or 2-D alike) plays back frame k modulo the number of frames.
//
// A recorded frame goes through the options that make sense for measured points:
//   - ROI, truncation (on the recorded depth) and confidence threshold drop pixels (NaN point,
//     normal and depth, confidence 0); the layout stays;
//   - normals are estimated from the recorded points as for a rendered capture (normals.h),
//     with no noise model: neighbours join within the links' pixel footprints alone;
//   - downsampling, transform_to_camera (camera or projector frame, by the recorded extrinsic)
//     and the custom transform apply as usual.
// Confidence is 1 at every recorded valid point (all three coordinates finite) and 0 elsewhere.
// Exposure, gain, gamma, HDR, brightness, mode, contrast threshold, noise removal, smoothing,
// bilateral filtering and white balance do not change a recording: the image and the points play
// back as they were recorded. Acquisition time is that of an emulated capture with the same
// options (times the device's time_scale).
#pragma once

#include <cstdint>

#include "devices/device_profile.h"
#include "render/optics.h"
#include "render/pipeline.h"
#include "core/refusal.h"

namespace qobemu {
namespace camera {

// The device's k-th 3-D capture and its 2-D image: rendered from the world's scene through the
// pipeline, or, on a replay device, played back from its recording.
void capture_or_replay_3d(const devices::DeviceProfile& profile, std::uint64_t k,
                          const Optics& optics, const World& world, const Request3D& request,
                          Frame* out);
void capture_or_replay_2d(const devices::DeviceProfile& profile, std::uint64_t k,
                          const Optics& optics, const World& world, const Request2D& request,
                          Frame* out);

// The recorded camera (intrinsics, resolution) and camera -> projector transform in place of the
// model's own, so that GetIntrinsicParameters and GetExtrinsicMatrix report the recording's.
void use_recorded_optics(const devices::DeviceProfile& profile, Optics* optics);
// The optics a device's camera reports and captures with: the model's (optics_for), with a replay
// device's recorded camera in place of its own.
Optics device_optics(const devices::DeviceProfile& profile);

// Tuning renders the scene again and again under other settings, which a recording cannot
// follow: refused with -5 on a replay device.
Verdict tuning_refusal(const devices::DeviceProfile& profile);

}  // namespace camera
}  // namespace qobemu
