// Surface normals of a point map: a plane fitted to the valid points of the (2r + 1) x (2r + 1)
// window around each point (r = calc_normal_radius, at most 32), its normal turned towards the
// camera. Only neighbours on the point's own surface count: a neighbour at Chebyshev distance c
// must lie within c x (4 pixel footprints + 3 x twice the point's expected noise, at most 0.6% of
// its range). NaN where the point is invalid, r is 0, or fewer than 3 points (or only points on a
// line) remain.
//
// Speed: windows far from any edge or hole (no point in the window has a missing or too distant
// neighbour) all pass that test, so their sums slide along rows and columns in exact fixed-point
// arithmetic (coordinates in units of 2^-16 mm, 128-bit sums); only windows near edges and holes
// are summed point by point.
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry.h"

namespace qobemu {
namespace camera {

// points: x, y, z per pixel of the reference camera (NaN invalid); sigma: expected noise per
// pixel (mm); normals: x, y, z per pixel.
// links: the surface links of the measurement (links.h).
void estimate_normals(const Optics& optics, const Geometry& geometry,
                      const std::vector<double>& points, const std::vector<float>& sigma,
                      const std::vector<std::uint8_t>& links, unsigned radius,
                      std::vector<double>* normals);

}  // namespace camera
}  // namespace qobemu
