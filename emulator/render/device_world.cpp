/*
 * Answers the camera's questions about a device by passing its profile on, with no state kept
 * here.
 */
#include "render/device_world.h"

#include "render/world.h"

namespace qobemu {
namespace camera {

World device_world(const devices::DeviceProfile& profile, std::uint64_t k) {
    return world_for(profile, k);
}

double device_time_scale(const devices::DeviceProfile& profile) { return profile.time_scale; }

}  // namespace camera
}  // namespace qobemu
