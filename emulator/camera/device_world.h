// Where a device stands in its world for its k-th capture, and how fast its clock runs.
//
// STAND-IN: until device profiles carry their scene, pose, drift, scale error and time scale
// (camera/world.h, world_for), this builds the world from the default scene with the reference
// camera's frame as the scene frame, noise on, and a time scale of 1. Swap the two bodies for
// world_for(profile, k) and profile.time_scale when they exist.
#pragma once

#include <cstdint>

#include "devices/device_profile.h"
#include "pipeline.h"

namespace qobemu {
namespace camera {

World device_world(const devices::DeviceProfile& profile, std::uint64_t k);

// Real acquisition time per emulated millisecond: 1 runs at a real device's pace, 0 at once.
double device_time_scale(const devices::DeviceProfile& profile);

}  // namespace camera
}  // namespace qobemu
