#include "vision/lens.h"

#include <cmath>
#include <limits>

#include <Eigen/Dense>

namespace qobemu::vision {

namespace {

// d(r * radial(r)) / dr as a function of s = r^2: where it first reaches 0 the image of a
// circle stops growing with the circle, and points further out fold back onto the image.
double radial_slope(double s, double k1, double k2, double k3) {
    return 1 + s * (3 * k1 + s * (5 * k2 + s * 7 * k3));
}

double monotonic_limit(double k1, double k2, double k3) {
    // Geometric steps out to about 89 degrees off the axis, then bisection on the first sign
    // change; a lens that never turns back has no limit.
    double inside = 0.0;
    for (double s = 1e-3; s < 1e4; s *= 1.05) {
        if (radial_slope(s, k1, k2, k3) > 0) {
            inside = s;
            continue;
        }
        double outside = s;
        for (int i = 0; i < 60; ++i) {
            const double middle = 0.5 * (inside + outside);
            (radial_slope(middle, k1, k2, k3) > 0 ? inside : outside) = middle;
        }
        return inside;
    }
    return std::numeric_limits<double>::infinity();
}

}  // namespace

Lens::Lens(const double (&K)[9], const double (&dist)[5])
    : fx_(K[0]),
      fy_(K[4]),
      cx_(K[2]),
      cy_(K[5]),
      distortion_(camera::BrownConrady::from(dist)),
      max_r2_(monotonic_limit(dist[0], dist[1], dist[4])) {}

Eigen::Vector2d Lens::distort(const Eigen::Vector2d& xy, Eigen::Matrix2d* d_xy) const {
    if (d_xy != nullptr) *d_xy = distortion_.jacobian(xy);
    return distortion_.apply(xy);
}

bool Lens::project(const Eigen::Vector3d& point, Eigen::Vector2d* pixel,
                   Eigen::Matrix<double, 2, 3>* d_point) const {
    if (!(point.z() > 0)) return false;
    const Eigen::Vector2d xy(point.x() / point.z(), point.y() / point.z());
    if (!(xy.squaredNorm() <= max_r2_)) return false;
    Eigen::Matrix2d d_xy;
    const Eigen::Vector2d distorted = distort(xy, d_point ? &d_xy : nullptr);
    *pixel = Eigen::Vector2d(fx_ * distorted.x() + cx_, fy_ * distorted.y() + cy_);
    if (d_point != nullptr) {
        const double iz = 1.0 / point.z();
        Eigen::Matrix<double, 2, 3> d_proj;  // d(x, y) / d(X, Y, Z)
        d_proj << iz, 0, -xy.x() * iz, 0, iz, -xy.y() * iz;
        const Eigen::Matrix2d focal = Eigen::Vector2d(fx_, fy_).asDiagonal();
        *d_point = focal * d_xy * d_proj;
    }
    return true;
}

bool Lens::normalised(const Eigen::Vector2d& pixel, Eigen::Vector2d* xy) const {
    const Eigen::Vector2d target((pixel.x() - cx_) / fx_, (pixel.y() - cy_) / fy_);
    Eigen::Vector2d guess = target;
    for (int i = 0; i < 50; ++i) {
        Eigen::Matrix2d d_xy;
        const Eigen::Vector2d miss = distort(guess, &d_xy) - target;
        if (miss.norm() < 1e-14) break;
        const double det = d_xy.determinant();
        if (!(std::abs(det) > 1e-12)) return false;
        guess -= d_xy.inverse() * miss;
        if (!guess.allFinite() || !(guess.squaredNorm() <= max_r2_)) return false;
    }
    if (!((distort(guess, nullptr) - target).norm() < 1e-9)) return false;
    *xy = guess;
    return true;
}

}  // namespace qobemu::vision
