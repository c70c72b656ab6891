#include "vision/pinhole_lens.h"

#include <cmath>

#include <Eigen/Dense>

namespace qobemu::vision {

PinholeLens::PinholeLens(const double (&K)[9], const double (&dist)[5])
    : fx_(K[0]), fy_(K[4]), cx_(K[2]), cy_(K[5]), distortion_(camera::BrownConrady::from(dist)) {}

PinholeLens PinholeLens::identity() {
    const double K[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double dist[5] = {0, 0, 0, 0, 0};
    return PinholeLens(K, dist);
}

Eigen::Vector2d PinholeLens::distort(const Eigen::Vector2d& xy) const {
    return distortion_.apply(xy);
}

bool PinholeLens::undistort(const Eigen::Vector2d& distorted, Eigen::Vector2d* xy) const {
    Eigen::Vector2d guess = distorted;
    for (int i = 0; i < 50; ++i) {
        const Eigen::Matrix2d jacobian = distortion_.jacobian(guess);
        const double det = jacobian.determinant();
        if (!(std::abs(det) > 1e-12)) return false;
        const Eigen::Vector2d step = jacobian.inverse() * (distort(guess) - distorted);
        guess -= step;
        if (!guess.allFinite()) return false;
        if (step.squaredNorm() < 1e-30) break;
    }
    // Newton may settle on a fold of the lens, where the mapping is no longer one to one.
    if (!((distort(guess) - distorted).norm() < 1e-9)) return false;
    *xy = guess;
    return true;
}

bool PinholeLens::to_ideal(const Eigen::Vector2d& pixel, Eigen::Vector2d* ideal) const {
    Eigen::Vector2d xy;
    if (!undistort({(pixel.x() - cx_) / fx_, (pixel.y() - cy_) / fy_}, &xy)) return false;
    *ideal = {fx_ * xy.x() + cx_, fy_ * xy.y() + cy_};
    return true;
}

Eigen::Vector2d PinholeLens::from_ideal(const Eigen::Vector2d& ideal) const {
    const Eigen::Vector2d d = distort({(ideal.x() - cx_) / fx_, (ideal.y() - cy_) / fy_});
    return {fx_ * d.x() + cx_, fy_ * d.y() + cy_};
}

Eigen::Vector3d PinholeLens::ray(const Eigen::Vector2d& ideal) const {
    return {(ideal.x() - cx_) / fx_, (ideal.y() - cy_) / fy_, 1.0};
}

Eigen::Vector2d PinholeLens::project(const Eigen::Vector3d& point) const {
    return from_ideal({fx_ * point.x() / point.z() + cx_, fy_ * point.y() / point.z() + cy_});
}

}  // namespace qobemu::vision
