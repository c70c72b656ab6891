// A camera's lens as pose fitting uses it: projection with its derivative (for pose fits) and its
// inverse (for linear starts), both refusing the part of the view where the lens folds over.
#pragma once

#include <Eigen/Core>

#include "geometry/lens.h"

namespace qobemu::vision {

class Lens {
public:
    // K row by row (fx, 0, cx, 0, fy, cy, 0, 0, 1) and (k1, k2, p1, p2, k3); fx and fy > 0.
    Lens(const double (&K)[9], const double (&dist)[5]);

    // The pixel (u, v) of a point of the camera's frame. False for points that the lens cannot
    // image: not in front (z > 0), or so far off the axis that the distortion polynomial has
    // turned back on itself and would fold them onto the image. *d_point, when given, receives
    // d(u, v) / d(X, Y, Z).
    bool project(const Eigen::Vector3d& point, Eigen::Vector2d* pixel,
                 Eigen::Matrix<double, 2, 3>* d_point = nullptr) const;

    // The normalised coordinates (X/Z, Y/Z) of the ray through a pixel: the distortion inverted
    // by Newton's method. False when it does not converge (a pixel beyond the lens' fold).
    bool normalised(const Eigen::Vector2d& pixel, Eigen::Vector2d* xy) const;

private:
    geometry::Lens lens_;
    double max_r2_;  // squared radius (normalised) up to which the radial term is monotonic
};

}  // namespace qobemu::vision
