// Where a configured device stands in its world for its k-th capture since the configuration.
#pragma once

#include <cstdint>

#include "devices/device_profile.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

// ref_to_scene = the pose followed by k drift motions; the scene's noise flag and ambient light; a
// noise key mixed from (scene seed, serial number, k), so the same configuration and calls repeat
// bit for bit and consecutive captures differ.
World world_for(const devices::DeviceProfile& profile, std::uint64_t k);

// k motions one after the other (by squaring, so any k costs a few dozen products).
geometry::Rigid repeated(const geometry::Rigid& motion, std::uint64_t k);

}  // namespace camera
}  // namespace qobemu
