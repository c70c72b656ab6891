// Light that reaches a surface by way of another surface (a concave corner) rather than straight
// from the projector. Fringes seen that way belong to another place, so they corrupt the phase.
//
// Estimated in image space: of eight other pixels around each lit pixel (four directions at r and
// four, turned 45 degrees, at 2r, r = max(3, width / 160) pixels), those that are lit, face it
// and stand above its tangent plane send it light in proportion to their mean reflectance, their
// irradiance and the cosine at the receiving end. The indirect ratio q is half the sum of those
// terms divided by the pixel's own irradiance, at most 1: 0 on a plane and on convex shapes,
// about 0.4 where a table meets the lit wall of a box standing on it.
#pragma once

#include <vector>

#include "render/geometry.h"

namespace qobemu {
namespace camera {

void indirect_ratio(const Geometry& geometry, std::vector<float>* ratio);

}  // namespace camera
}  // namespace qobemu
