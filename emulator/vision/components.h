// Connected components of bright runs (8-connected), reduced to the moments the detector needs.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "vision/threshold.h"

namespace qobemu::vision {

// One component: pixel count, sums of x, y and their products, bounding box.
struct Blob {
    double area = 0;
    double sum_x = 0, sum_y = 0;
    double sum_xx = 0, sum_yy = 0, sum_xy = 0;
    int x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

// The components of the runs; a component is a hole in the dark area around it unless it
// touches the image's border, which the caller tells from the bounding box.
std::vector<Blob> bright_components(const BrightRuns& bright);

// The uniform ellipse with a blob's centroid and second moments (each pixel a unit square): its
// centre, its axes as the map of the unit circle (centre + axes (cos, sin)), its semi-axes, and
// how much of its area the blob fills. False when the blob touches the image's border (width x
// height), where it may go on unseen, or has no extent across.
struct MomentEllipse {
    Eigen::Vector2d centre;
    Eigen::Matrix2d axes;
    double minor = 0;
    double major = 0;
    double fill = 0;
};
bool moment_ellipse(const Blob& blob, int width, int height, MomentEllipse* ellipse);

}  // namespace qobemu::vision
