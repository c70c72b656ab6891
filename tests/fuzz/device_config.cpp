// The device configuration (qobemu_configure, and the configuration file read at start-up),
// scenes and boards included.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/config.h"
#include "fuzz_support.h"
#include "scene/objects.h"
#include "scene/scene.h"

namespace {

// A configuration that is accepted must be safe to capture: a few rays from the device through
// its scene meet every object's intersection and print code with the values the reader let in.
void look_around(const qobemu::devices::DeviceProfile& profile) {
    const Eigen::Vector3d origin = profile.pose.apply(Eigen::Vector3d::Zero());
    for (double x : {-0.4, 0.0, 0.4}) {
        for (double y : {-0.3, 0.0, 0.3}) {
            const Eigen::Vector3d direction =
                profile.pose.rotate(Eigen::Vector3d(x, y, 1.0).normalized());
            qobemu::scene::Hit hit;
            if (!profile.scene->intersect(origin, direction, 0.0, 1e9, &hit)) continue;
            fuzz::require(std::isfinite(hit.t) && hit.t > 0.0 && hit.point.allFinite() &&
                              hit.normal.allFinite(),
                          "a ray meets a surface at a point that is not finite");
            const Eigen::Vector3d du = profile.pose.rotate(Eigen::Vector3d(1e-3, 0.0, 0.0));
            const Eigen::Vector3d dv = profile.pose.rotate(Eigen::Vector3d(0.0, 1e-3, 0.0));
            const Eigen::Vector3d seen =
                profile.scene->footprint_reflectance(hit, origin, direction, du, dv);
            fuzz::require(seen.allFinite() && seen.minCoeff() >= 0.0 && seen.maxCoeff() <= 1.0,
                          "a surface reflects outside 0 to 1");
            // Its material, lit and seen from the ray's origin and from the side.
            const qobemu::scene::Material& material =
                profile.scene->object(std::size_t(hit.object)).material();
            const Eigen::Vector3d aside = hit.normal.unitOrthogonal();
            const Eigen::Vector3d side = (hit.normal + aside).normalized();
            const Eigen::Vector3d lit = material.reflectance(seen, hit.normal, -direction, side);
            const Eigen::Vector3d ambient = material.ambient(seen, -direction.dot(hit.normal));
            fuzz::require(lit.allFinite() && lit.minCoeff() >= 0.0 && ambient.allFinite() &&
                              ambient.minCoeff() >= 0.0,
                          "a material reflects light that is not finite or negative");
            profile.scene->blocked(hit.point, -direction, 1e-6, hit.t);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<qobemu::devices::DeviceProfile> profiles;
    std::string why;
    if (!qobemu::devices::parse_configuration(text, &profiles, &why)) {
        fuzz::require(!why.empty(), "a configuration refused without a reason");
        fuzz::require(profiles.empty(), "a refused configuration that changed the output");
        return 0;
    }
    for (const auto& profile : profiles) {
        fuzz::require(!profile.serial.empty(), "a device without a serial number");
        fuzz::require(profile.scene != nullptr, "a device without a scene");
        fuzz::require(profile.near_mm < profile.far_mm, "a working range that is empty");
        look_around(profile);
    }
    return 0;
}
