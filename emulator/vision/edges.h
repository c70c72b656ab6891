// Sub-pixel edges: where the bilinearly interpolated grey values cross a level.
#pragma once

#include <Eigen/Core>

#include "vision/grey_image.h"

namespace qobemu::vision {

// Where the grey values along the segment from a to b, smoothed by the cubic B-spline, cross
// level, from above to below (falling) or from below to above; of several crossings the one
// nearest the point `expected` (a fraction of the way from a to b). False when there is none or
// the segment comes within 1 pixel of the image's border.
bool find_edge(const GreyImage& image, const Eigen::Vector2d& a, const Eigen::Vector2d& b,
               double level, bool falling, double expected, Eigen::Vector2d* edge);

// The mean grey value at the given points; false when one lies outside the image.
template <typename Points>
bool mean_value(const GreyImage& image, const Points& points, double* mean) {
    double sum = 0;
    int count = 0;
    for (const Eigen::Vector2d& p : points) {
        double value;
        if (!image.sample(p.x(), p.y(), &value)) return false;
        sum += value;
        ++count;
    }
    if (count == 0) return false;
    *mean = sum / count;
    return true;
}

}  // namespace qobemu::vision
