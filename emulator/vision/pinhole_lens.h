// A camera's lens as callers describe it to the tools: K (fx, fy, cx, cy) and Brown-Conrady
// distortion (k1, k2, p1, p2, k3), with the mapping between its pixels and those of the ideal
// pinhole camera of the same K, in which straight lines stay straight and a plane images by a
// homography.
#pragma once

#include <Eigen/Core>

#include "geometry/brown_conrady.h"

namespace qobemu::vision {

class PinholeLens {
public:
    // K row by row (fx, 0, cx, 0, fy, cy, 0, 0, 1; the other values are not used) and the five
    // distortion values; fx and fy must be positive.
    PinholeLens(const double (&K)[9], const double (&dist)[5]);
    // fx = fy = 1, no shift, no distortion.
    static PinholeLens identity();

    // Normalised coordinates (X/Z, Y/Z) with the distortion applied.
    Eigen::Vector2d distort(const Eigen::Vector2d& xy) const;
    // Its inverse by Newton's method; false when it does not converge (distortion so strong
    // that the lens folds the image over there).
    bool undistort(const Eigen::Vector2d& distorted, Eigen::Vector2d* xy) const;

    // The pixel of the ideal camera that shows what the real camera shows at `pixel`, and back.
    bool to_ideal(const Eigen::Vector2d& pixel, Eigen::Vector2d* ideal) const;
    Eigen::Vector2d from_ideal(const Eigen::Vector2d& ideal) const;

    // The direction (x, y, 1) of the ray through an ideal pixel.
    Eigen::Vector3d ray(const Eigen::Vector2d& ideal) const;
    // The pixel of a point of the camera's frame (z > 0).
    Eigen::Vector2d project(const Eigen::Vector3d& point) const;

private:
    double fx_, fy_, cx_, cy_;
    camera::BrownConrady distortion_;
};

}  // namespace qobemu::vision
