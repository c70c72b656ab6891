// The 3-D centres of a circle grid's dots, from the point map organised on the image's pixels.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "vision/grid_dots.h"
#include "vision/pinhole_lens.h"
#include "vision/surface_fit.h"

namespace qobemu::vision {

// The fewest valid points a dot must have in the point map (after strays are dropped).
constexpr int kMinDotPoints = 12;
// The share of a dot's ellipse whose pixels give its points: the pixels of its rim see the dot
// and its surround at once, and measure worse on a real device.
constexpr double kDotInside = 0.85;

// The valid points of a width x height point map (3 doubles per pixel, row by row, NaN where
// invalid) on the dot, with their pixels' offsets from the sub-pixel position `at`.
std::vector<SurfaceSample> dot_samples(const double* points, int width, int height, const Dot& dot,
                                       const Eigen::Vector2d& at);

// The point the surface shows at `at` (the samples' origin): the plane fitted to the samples
// (strays dropped), and on it the value at `at` of a quadratic model of the points over their
// pixels. Needs no intrinsics and takes the point map in any frame. False when fewer than
// kMinDotPoints samples remain.
bool interpolated_centre(std::vector<SurfaceSample> samples, Eigen::Vector3d* centre);

// Where the ray of the pixel `at` (the samples' origin) meets the plane fitted to the samples;
// the point map must be in the lens's camera frame. False when fewer than kMinDotPoints
// samples remain, the lens cannot undo its distortion there, or the ray misses the plane.
bool ray_centre(std::vector<SurfaceSample> samples, const PinholeLens& lens,
                const Eigen::Vector2d& at, Eigen::Vector3d* centre);

// How far the samples' points project, through the lens, from their own pixels: the median
// distance in pixels, which shows whether the point map lies in the lens's camera frame.
double projection_offset(const std::vector<SurfaceSample>& samples, const PinholeLens& lens,
                         const Eigen::Vector2d& at);

}  // namespace qobemu::vision
