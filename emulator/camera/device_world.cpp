// STAND-IN (see device_world.h).
#include "device_world.h"

#include <functional>

#include "scene/scene.h"

namespace qobemu {
namespace camera {

World device_world(const devices::DeviceProfile& profile, std::uint64_t k) {
    World world;
    world.scene = scene::default_scene(profile.near_mm, profile.far_mm);
    world.noise = world.scene->noise();
    // Any mix of serial and k does until world_for draws the key from (seed, serial, k).
    world.noise_key = std::hash<std::string>()(profile.serial) * 0x9E3779B97F4A7C15ull + k;
    return world;
}

double device_time_scale(const devices::DeviceProfile&) { return 1.0; }

}  // namespace camera
}  // namespace qobemu
