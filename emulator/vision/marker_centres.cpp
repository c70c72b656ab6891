/*
 * Gathers the finite points of a window clipped to the map, lets robust_plane thin that list in
 * place, then interpolates over what is left and projects the result onto the plane.
 */
#include "vision/marker_centres.h"

#include <cmath>
#include <vector>

#include "vision/surface_fit.h"

namespace qobemu::vision {

bool marker_centre(const double* points, int width, int height, double x, double y,
                   Eigen::Vector3d* centre, double* pixel_size) {
    // Must precede lround, whose result is unspecified for NaN or infinity.
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const long cu = std::lround(x);
    const long cv = std::lround(y);
    std::vector<SurfaceSample> samples;
    samples.reserve((2 * kCentreWindowHalf + 1) * (2 * kCentreWindowHalf + 1));
    for (long v = cv - kCentreWindowHalf; v <= cv + kCentreWindowHalf; ++v) {
        // Clipping alone need not fail a marker: centred on pixel (0, 0), the window keeps 5 x 5 =
        // 25 points, still above the minimum of 20.
        if (v < 0 || v >= height) continue;
        for (long u = cu - kCentreWindowHalf; u <= cu + kCentreWindowHalf; ++u) {
            if (u < 0 || u >= width) continue;
            const double* p = points + 3 * (std::size_t(v) * std::size_t(width) + std::size_t(u));
            const Eigen::Vector3d point(p[0], p[1], p[2]);
            if (!point.allFinite()) continue;
            // Offsets are taken from the unrounded position, so the query sits at (0, 0): x = 10.3
            // gives pixel 10 an offset of -0.3.
            samples.push_back({double(u) - x, double(v) - y, point});
        }
    }
    if (int(samples.size()) < kCentreMinPoints) return false;
    const Plane plane = robust_plane(&samples);
    // Counted again because the plane fit may have dropped outliers.
    if (int(samples.size()) < kCentreMinPoints) return false;
    double step = 0;
    const Eigen::Vector3d seen = interpolate_surface(samples, &step);
    if (pixel_size != nullptr) *pixel_size = step;
    *centre = seen - plane.normal * plane.normal.dot(seen - plane.point);
    // On a false return here, the outputs have already been overwritten.
    return centre->allFinite();
}

}  // namespace qobemu::vision
