/*
 * Derives a capture's drift and noise key from its index k and the profile rather than from a
 * stored running state, so captures need not be asked for in order.
 */
#include "render/world.h"

#include "render/noise.h"

namespace qobemu {
namespace camera {

geometry::Rigid repeated(const geometry::Rigid& motion, std::uint64_t k) {
    geometry::Rigid result, power = motion;
    while (k != 0) {
        // The bits of k pick which doubled powers to multiply in: k = 5 takes the motion once and
        // then its fourth power.
        if (k & 1) result = result.then(power);
        power = power.then(power);
        k >>= 1;
    }
    return result;
}

World world_for(const devices::DeviceProfile& profile, std::uint64_t k) {
    World world;
    world.scene =
        profile.scene ? profile.scene : scene::default_scene(profile.near_mm, profile.far_mm);
    world.ref_to_scene = profile.pose.then(repeated(profile.drift, k));
    world.scale_error = profile.scale_error;
    world.noise = world.scene->noise();
    world.ambient = world.scene->ambient();
    world.fidelity = profile.fidelity;
    std::uint64_t serial = 0x6a09e667f3bcc909ull;
    for (const char c : profile.serial) serial = mix64(serial ^ static_cast<unsigned char>(c));
    world.noise_key = mix64(mix64(world.scene->seed() ^ 0x9e3779b97f4a7c15ull) ^ serial) + k;
    world.noise_key = mix64(world.noise_key);
    return world;
}

}  // namespace camera
}  // namespace qobemu
