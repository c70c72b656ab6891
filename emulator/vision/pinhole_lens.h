// A camera's lens as callers describe it to the tools: K (fx, fy, cx, cy) and Brown-Conrady
// distortion (k1, k2, p1, p2, k3), with the mapping between its pixels and those of the ideal
// pinhole camera of the same K, in which straight lines stay straight and a plane images by a
// homography.
#pragma once

#include <Eigen/Core>

#include "geometry/lens.h"

namespace qobemu::vision {

class PinholeLens {
public:
    // K row by row (fx, 0, cx, 0, fy, cy, 0, 0, 1; the other values are not used) and the five
    // distortion values; fx and fy must be positive.
    PinholeLens(const double (&K)[9], const double (&dist)[5]);
    // fx = fy = 1, no shift, no distortion.
    static PinholeLens identity();

    // The pixel of the ideal camera that shows what the real camera shows at `pixel`, and back.
    // False when the distortion cannot be undone there (so strong that the lens folds the image
    // over).
    bool to_ideal(const Eigen::Vector2d& pixel, Eigen::Vector2d* ideal) const;
    Eigen::Vector2d from_ideal(const Eigen::Vector2d& ideal) const;

    // The direction (x, y, 1) of the ray through an ideal pixel.
    Eigen::Vector3d ray(const Eigen::Vector2d& ideal) const;
    // The pixel of a point of the camera's frame (z > 0).
    Eigen::Vector2d project(const Eigen::Vector3d& point) const;

private:
    geometry::Lens lens_;
};

}  // namespace qobemu::vision
