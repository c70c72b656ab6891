/*
 * Works out what the second camera of a pair sees, and recasts either camera as a device of its
 * own. The visibility test takes each traced surface point through cheap checks first, projection
 * and facing, and casts an occlusion ray into the scene only for those that pass. The
 * correspondence map instead starts from finished points and takes their scale back out. For a
 * one-camera view, view_of and world_of must be called with the same camera index, since both move
 * the reference frame to that camera.
 */
#include "render/stereo.h"

#include <algorithm>
#include <limits>

#include "render/parallel.h"
#include "scene/scene.h"

namespace qobemu {
namespace camera {
namespace {

using Eigen::Vector3d;

constexpr double kOcclusionEpsilon = 1e-3;  // mm

// The inverse of a float-rounded rigid transform, as a true matrix inverse (optics.h).
geometry::Rigid exact_inverse(const geometry::Rigid& r) {
    geometry::Rigid out;
    // Rounded to floats, R is no longer exactly orthogonal, so its transpose would only
    // approximate the inverse.
    out.R = r.R.inverse();
    // The point that r maps to the origin. For a reference-to-camera transform this is the
    // camera's centre in the reference frame.
    out.t = -(out.R * r.t);
    return out;
}

}  // namespace

void seen_by_second_camera(const Optics& optics, const World& world, const Geometry& g,
                           std::vector<std::uint8_t>* seen) {
    const std::size_t n = std::size_t(g.width) * g.height;
    seen->assign(n, 0);
    if (optics.cameras.size() < 2 || !world.scene) return;
    const Pinhole& right = optics.cameras[1];
    const geometry::Rigid& ref_to_right = optics.ref_to_camera[1];
    const Vector3d centre_ref = exact_inverse(ref_to_right).t;
    const Vector3d centre = world.ref_to_scene.apply(centre_ref);
    const scene::Scene& scene = *world.scene;
    for_rows(g.height, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * g.width; i < std::size_t(end) * g.width; ++i) {
            const Surface& s = g.surfaces[i];
            // A NaN range means there is no surface to test, and the pixel keeps its 0.
            if (!(s.range == s.range)) continue;
            const double* d = g.rays->at(i);
            const Vector3d p(s.range * d[0], s.range * d[1], s.range * d[2]);
            if (!right.sees(ref_to_right.apply(p))) continue;
            const Vector3d to_centre = centre_ref - p;
            const Vector3d normal(s.normal[0], s.normal[1], s.normal[2]);
            // Point, normal and centre are all in the reference frame here. A surface seen exactly
            // edge-on gives 0 and counts as unseen, as does a NaN normal.
            if (!(normal.dot(to_centre) > 0.0)) continue;
            const Vector3d point = world.ref_to_scene.apply(p);
            const Vector3d towards = centre - point;
            const double distance = towards.norm();
            // Without the margin at the start, the surface the point lies on could block its own
            // ray. For a distance of 500 mm the search runs from 0.001 to 499.999.
            if (scene.blocked(point, towards / distance, kOcclusionEpsilon,
                              distance - kOcclusionEpsilon)) {
                continue;
            }
            (*seen)[i] = 1;
        }
    });
}

void correspondences(const Optics& optics, const std::vector<double>& points, double scale,
                     std::vector<double>* out) {
    const std::size_t n = points.size() / 3;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out->assign(2 * n, nan);
    if (optics.cameras.size() < 2) return;
    const Pinhole& right = optics.cameras[1];
    const geometry::Rigid& ref_to_right = optics.ref_to_camera[1];
    // Pixel by pixel, a band of pixels at a time: rows are not known here.
    constexpr int kBand = 4096;
    // Rounds up so that a last, partial band is included: 10000 pixels make 3 bands, and the third
    // stops at 10000 instead of 12288.
    for_rows(static_cast<int>((n + kBand - 1) / kBand), [&](int first, int end) {
        const std::size_t last = std::min(n, std::size_t(end) * kBand);
        for (std::size_t i = std::size_t(first) * kBand; i < last; ++i) {
            const double* p = &points[3 * i];
            if (!(p[2] == p[2])) continue;
            const Vector3d q = ref_to_right.apply(Vector3d(p[0], p[1], p[2]) / scale);
            // A point beside or behind the camera has no meaningful projection and stays NaN.
            // Whether the result falls on the sensor is not checked here.
            if (!(q.z() > 0.0)) continue;
            const Eigen::Vector2d uv = right.project(q);
            (*out)[2 * i] = uv.x();
            (*out)[2 * i + 1] = uv.y();
        }
    }, 1);
}

// Index 0 and an index past the last camera return the optics unchanged, and world_of does the
// same, so the pair still matches.
Optics view_of(const Optics& optics, std::size_t c) {
    if (c == 0 || c >= optics.cameras.size()) return optics;
    Optics out = optics;
    const geometry::Rigid camera_to_ref = exact_inverse(optics.ref_to_camera[c]);
    out.cameras = {optics.cameras[c]};
    out.ref_to_camera = {geometry::Rigid()};
    // Goes from camera c to the reference frame and on to the projector.
    out.ref_to_projector = camera_to_ref.then(optics.ref_to_projector);
    out.projector_origin = optics.ref_to_camera[c].apply(optics.projector_origin);
    return out;
}

World world_of(const Optics& optics, const World& world, std::size_t c) {
    if (c == 0 || c >= optics.cameras.size()) return world;
    World out = world;
    out.ref_to_scene = exact_inverse(optics.ref_to_camera[c]).then(world.ref_to_scene);
    // The multiplier is odd, so different camera indices give different keys even when the product
    // wraps around.
    out.noise_key ^= 0xD1B54A32D192ED03ull * c;  // each sensor its own noise
    return out;
}

}  // namespace camera
}  // namespace qobemu
