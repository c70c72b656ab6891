/*
 * Wraps the shared lens model with one radius limit, found at construction and applied in both
 * directions, so that projecting and undistorting refuse the same outer region.
 */
#include "vision/lens.h"

namespace qobemu::vision {

// max_r2_ is computed from lens_, so lens_ must stay declared before it.
Lens::Lens(const double (&K)[9], const double (&dist)[5])
    : lens_(geometry::Lens::from(K, dist)), max_r2_(lens_.fold_r2()) {}

bool Lens::project(const Eigen::Vector3d& point, Eigen::Vector2d* pixel,
                   Eigen::Matrix<double, 2, 3>* d_point) const {
    if (!(point.z() > 0)) return false;
    const Eigen::Vector2d xy(point.x() / point.z(), point.y() / point.z());
    // A NaN radius fails this test as well.
    if (!(xy.squaredNorm() <= max_r2_)) return false;
    *pixel = lens_.pixel(lens_.distort(xy));
    if (d_point != nullptr) {
        const double iz = 1.0 / point.z();
        Eigen::Matrix<double, 2, 3> d_proj;  // d(x, y) / d(X, Y, Z)
        d_proj << iz, 0, -xy.x() * iz, 0, iz, -xy.y() * iz;
        // Chain rule, read right to left: camera point to normalised coordinates, then distortion,
        // then scaling to pixels by the focal lengths.
        const Eigen::Matrix2d focal = Eigen::Vector2d(lens_.fx, lens_.fy).asDiagonal();
        *d_point = focal * lens_.jacobian(xy) * d_proj;
    }
    return true;
}

bool Lens::normalised(const Eigen::Vector2d& pixel, Eigen::Vector2d* xy) const {
    // Converged once the distorted coordinates match to 1e-14, far below any pixel's noise.
    geometry::UndistortRule rule;
    rule.miss = 1e-14;
    rule.max_r2 = max_r2_;
    return lens_.undistort(lens_.normalised(pixel), xy, rule);
}

}  // namespace qobemu::vision
