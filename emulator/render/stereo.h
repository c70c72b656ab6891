// The second camera of a two-camera device: what it sees of the points the reference (left)
// camera measures, and where those points fall in its image.
//
// A surface point counts as seen by the right camera when it lies in front of it, projects onto
// its sensor (its intrinsics and distortion), faces it, and nothing lies between the point and
// the right camera's centre (occlusion rays stop 1 um short of their ends, as shadow rays do).
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry.h"
#include "render/optics.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

// 1 where the surface a reference pixel sees is seen by camera 1 too, 0 elsewhere (and
// everywhere when the optics have one camera).
void seen_by_second_camera(const Optics& optics, const World& world, const Geometry& geometry,
                           std::vector<std::uint8_t>* seen);

// The correspondence map: per pixel the (x, y) in camera 1's image of the point
// points[3 i] / scale (reference frame), NaN where the point is NaN.
void correspondences(const Optics& optics, const std::vector<double>& points, double scale,
                     std::vector<double>* out);

// Camera c's own view as a one-camera device: its pinhole first, the projector and the world
// seen from its frame. capture_2d of these renders camera c's image.
Optics view_of(const Optics& optics, std::size_t c);
World world_of(const Optics& optics, const World& world, std::size_t c);

}  // namespace camera
}  // namespace qobemu
