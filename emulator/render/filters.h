// Smoothing and the bilateral filter. Both average only the measurement noise (measured minus
// true range along each pixel's ray) and only over neighbours on the same surface (adjacent
// pixels whose true points lie within 4 pixel footprints of each other), so they lower the noise
// on a surface without moving its edges or rounding its corners. Flying pixels neither take part
// nor change. Both run as a row pass then a column pass.
//
// Smoothness: a Gaussian of sigma = smooth_sigma x (Weak 0.5, Normal 1, Strong 2) pixels over
// 2.5 sigma each way. Bilateral: radius kernel_size / 2; weights exp(-k^2 / 2 space_sigma^2) *
// exp(-dz^2 / 2 depth_sigma^2) with dz the measured depth difference; automatic: space sigma =
// kernel_size / 4 (at least 0.5) and depth sigma = 3 x the pixel's expected noise. A kernel size
// below 3, or (not automatic) a sigma of 0 or less, leaves the filter off.
#pragma once

#include "render/geometry.h"
#include "render/measure.h"

namespace qobemu {
namespace camera {

void filter_noise(const Optics& optics, const Request3D& request, const Geometry& geometry,
                  Measurement* m);

}  // namespace camera
}  // namespace qobemu
