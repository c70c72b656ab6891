// Brown-Conrady lens distortion (k1, k2, p1, p2, k3) on normalised image coordinates
// (x, y) = (X/Z, Y/Z): the one formula of the emulator's cameras, of the lens the tools are given,
// and of their inverses, which each invert it by Newton's method with their own stopping rules.
#pragma once

#include <Eigen/Core>

namespace qobemu::camera {

struct BrownConrady {
    double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;

    // From the five values as GetIntrinsicParameters reports them.
    static BrownConrady from(const double (&dist)[5]) {
        return {dist[0], dist[1], dist[2], dist[3], dist[4]};
    }

    // The distorted normalised coordinates of (x, y).
    Eigen::Vector2d apply(const Eigen::Vector2d& xy) const {
        const double x = xy.x(), y = xy.y();
        const double r2 = x * x + y * y;
        const double radial = 1.0 + r2 * (k1 + r2 * (k2 + r2 * k3));
        return {x * radial + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x),
                y * radial + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y};
    }

    // d apply / d(x, y).
    Eigen::Matrix2d jacobian(const Eigen::Vector2d& xy) const {
        const double x = xy.x(), y = xy.y();
        const double r2 = x * x + y * y;
        const double radial = 1.0 + r2 * (k1 + r2 * (k2 + r2 * k3));
        const double slope = k1 + r2 * (2.0 * k2 + 3.0 * k3 * r2);  // d radial / d r2
        const double cross = 2.0 * x * y * slope + 2.0 * p1 * x + 2.0 * p2 * y;
        Eigen::Matrix2d d;
        d << radial + 2.0 * x * x * slope + 2.0 * p1 * y + 6.0 * p2 * x, cross, cross,
            radial + 2.0 * y * y * slope + 6.0 * p1 * y + 2.0 * p2 * x;
        return d;
    }
};

}  // namespace qobemu::camera
