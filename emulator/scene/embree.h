// The one Embree device of the process, and what a failed Embree call said.
//
// Embree reports errors through a callback; each thread keeps the last one it saw, so a build
// that ran out of memory is refused with a reason rather than traced as an empty scene.
#pragma once

#include <embree3/rtcore.h>

#include <memory>
#include <string>

#include <Eigen/Dense>

namespace qobemu {
namespace scene {

// Made on first use and kept for the process's life (an Embree device is costly to make, and
// scenes of several configurations may be alive at once).
RTCDevice embree_device();

// The last error Embree reported on this thread since the last call, and clears it; "" if none.
std::string take_embree_error();

// A query for the ray origin + t direction, tmin < t < tmax, with no hit yet (Embree's rays are
// float; t ranges beyond float are clamped).
RTCRayHit ray_query(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                    double t_max);

// Owners of Embree objects: released when the last owner goes.
struct SceneRelease {
    void operator()(RTCScene scene) const { rtcReleaseScene(scene); }
};
using EmbreeScene = std::unique_ptr<RTCSceneTy, SceneRelease>;

}  // namespace scene
}  // namespace qobemu
