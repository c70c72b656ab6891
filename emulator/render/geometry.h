// What the reference camera's pixels see of the scene, before any light is measured: the nearest
// surface along each pixel's ray and how the projector lights it. Shared by the 2-D and 3-D
// captures of one pose: tracing is the costliest step, so the last traced geometry is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "render/optics.h"
#include "render/pipeline.h"
#include "render/pixel_rays.h"
#include "scene/scene.h"

namespace qobemu {
namespace camera {

// Reflectances are red, green and blue, and equal for a matte surface; a glossy material's
// differ (scene/material.h).
struct Surface {
    double range;          // along the pixel's unit ray (reference frame); NaN: no surface
    float normal[3];       // reference frame, unit, facing the camera
    float reflectance[3];  // the diffuse part: what the surface spreads of the light it receives
    float irradiance;      // cos(incidence) / (distance / d0)^2 from the projector; 0 unlit
    std::int32_t object;   // index in the scene, -1 for none
    float direct[3];       // of the projector's light, towards the camera (pi f); 0 unlit
    float ambient[3];      // of light from every direction alike, towards the camera
};

// An allocator whose vectors leave new elements default-initialised (a Surface: unwritten), for
// buffers whose every element is written before it is read: resizing them costs no pass over
// fresh memory, which the threads that fill them then touch first.
template <class T>
struct Unfilled : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Unfilled<U>;
    };
    Unfilled() = default;
    template <class U>
    Unfilled(const Unfilled<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }
};

struct Geometry {
    int width = 0;
    int height = 0;
    std::shared_ptr<const PixelRays> rays;
    std::vector<Surface, Unfilled<Surface>> surfaces;  // trace_rows writes every one
    std::shared_ptr<const scene::Scene> scene;  // keeps the key's scene alive
    std::vector<double> key;                    // what it was traced for
};

// How the projector would light a surface point if nothing stood in its way: cos(incidence) /
// (d / d0)^2, or 0 outside its image or facing away. point_ref: the point in the reference
// frame, hit the surface there (scene frame). *towards and *distance give the shadow ray from the
// point to the projector's centre (scene frame); shadow rays start and stop kShadowEpsilon short
// of their ends, so a surface never shadows itself.
double unshadowed_light(const Optics& optics, const World& world, const Eigen::Vector3d& point_ref,
                        const scene::Hit& hit, Eigen::Vector3d* towards, double* distance);
constexpr double kShadowEpsilon = 1e-3;  // mm

// The geometry of the reference camera for this world (traced, or one of the last few if it
// matches).
std::shared_ptr<const Geometry> traced(const Optics& optics, const World& world);

// Drops the geometries kept for reuse, and with them the scenes they hold (a scene's meshes may
// take hundreds of megabytes): for a reset or a new configuration, after which they cannot match.
void forget_traced();

}  // namespace camera
}  // namespace qobemu
