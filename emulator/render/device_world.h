// Where a device stands in its world for its k-th capture, and how fast its clock runs: the one
// place where the camera asks the device's profile about them.
#pragma once

#include <cstdint>

#include "devices/device_profile.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

World device_world(const devices::DeviceProfile& profile, std::uint64_t k);

// Real acquisition time per emulated millisecond: 1 runs at a real device's pace, 0 at once.
double device_time_scale(const devices::DeviceProfile& profile);

}  // namespace camera
}  // namespace qobemu
