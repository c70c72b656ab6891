/*
 * Turns the point map's values on one dot into a 3-D centre. Samples are first gathered with their
 * offsets from a sub-pixel position; the centre then comes either from interpolating the surface
 * at that position or from cutting the pixel's ray with the fitted plane. The second way relies on
 * the map being in the camera's frame, which the median reprojection distance can show.
 */
#include "vision/grid_points.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

namespace qobemu::vision {

std::vector<SurfaceSample> dot_samples(const double* points, int width, int height, const Dot& dot,
                                       const Eigen::Vector2d& at) {
    std::vector<SurfaceSample> samples;
    const Eigen::Matrix2d to_unit = dot.axes.inverse();
    const double reach_x = dot.reach(Eigen::Vector2d::UnitX());
    const double reach_y = dot.reach(Eigen::Vector2d::UnitY());
    // The ellipse's bounding box clipped to the image; for a dot wholly outside, the first index
    // passes the last and no sample is taken.
    const long u0 = std::max(0L, long(std::floor(dot.centre.x() - reach_x)));
    const long u1 = std::min(long(width) - 1, long(std::ceil(dot.centre.x() + reach_x)));
    const long v0 = std::max(0L, long(std::floor(dot.centre.y() - reach_y)));
    const long v1 = std::min(long(height) - 1, long(std::ceil(dot.centre.y() + reach_y)));
    for (long v = v0; v <= v1; ++v) {
        for (long u = u0; u <= u1; ++u) {
            const Eigen::Vector2d pixel{double(u), double(v)};
            if ((to_unit * (pixel - dot.centre)).norm() > kDotInside) continue;
            const double* p = points + 3 * (std::size_t(v) * std::size_t(width) + std::size_t(u));
            const Eigen::Vector3d point(p[0], p[1], p[2]);
            if (point.allFinite())
                samples.push_back({pixel.x() - at.x(), pixel.y() - at.y(), point});
        }
    }
    return samples;
}

// The samples come by value because robust_plane drops strays from the list, which is also why
// they are counted again after it.
bool interpolated_centre(std::vector<SurfaceSample> samples, Eigen::Vector3d* centre) {
    if (int(samples.size()) < kMinDotPoints) return false;
    const Plane plane = robust_plane(&samples);
    if (int(samples.size()) < kMinDotPoints) return false;
    double pixel_size = 0;
    // The interpolated point may lie off the plane, so its offset along the normal is removed.
    const Eigen::Vector3d seen = interpolate_surface(samples, &pixel_size);
    *centre = seen - plane.normal * plane.normal.dot(seen - plane.point);
    return centre->allFinite();
}

bool ray_centre(std::vector<SurfaceSample> samples, const PinholeLens& lens,
                const Eigen::Vector2d& at, Eigen::Vector3d* centre) {
    if (int(samples.size()) < kMinDotPoints) return false;
    const Plane plane = robust_plane(&samples);
    if (int(samples.size()) < kMinDotPoints) return false;
    Eigen::Vector2d ideal;
    if (!lens.to_ideal(at, &ideal)) return false;
    const Eigen::Vector3d ray = lens.ray(ideal);
    const double facing = plane.normal.dot(ray);
    if (!(std::abs(facing) > 1e-9 * ray.norm())) return false;
    // Solves normal . (t ray - point) = 0. With normal (0, 0, 1), point (0, 0, 500) and ray (0.1,
    // 0, 1), t is 500 and the centre (50, 0, 500). The normal's sign cancels, so a t of zero or
    // less means the plane is not in front.
    const double t = plane.normal.dot(plane.point) / facing;
    if (!(t > 0)) return false;
    *centre = t * ray;
    return centre->allFinite();
}

double projection_offset(const std::vector<SurfaceSample>& samples, const PinholeLens& lens,
                         const Eigen::Vector2d& at) {
    std::vector<double> offsets;
    offsets.reserve(samples.size());
    for (const auto& s : samples) {
        if (!(s.p.z() > 0)) {
            // Infinity rather than NaN, which would break the ordering nth_element needs; once
            // more than half the samples are infinite, so is the median.
            offsets.push_back(std::numeric_limits<double>::infinity());
            continue;
        }
        const Eigen::Vector2d pixel(at.x() + s.du, at.y() + s.dv);
        const double offset = (lens.project(s.p) - pixel).norm();
        offsets.push_back(std::isfinite(offset) ? offset : std::numeric_limits<double>::infinity());
    }
    if (offsets.empty()) return 0;
    // For an even count this takes the upper middle value: of 4 offsets, the third smallest.
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    return offsets[offsets.size() / 2];
}

}  // namespace qobemu::vision
