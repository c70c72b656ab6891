#include "vision/pinhole_lens.h"

namespace qobemu::vision {

PinholeLens::PinholeLens(const double (&K)[9], const double (&dist)[5])
    : lens_(geometry::Lens::from(K, dist)) {}

PinholeLens PinholeLens::identity() {
    const double K[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double dist[5] = {0, 0, 0, 0, 0};
    return PinholeLens(K, dist);
}

bool PinholeLens::to_ideal(const Eigen::Vector2d& pixel, Eigen::Vector2d* ideal) const {
    // Steps down to 1e-15 (normalised), far below the centres' noise, and refuses pixels
    // beyond a fold, which a lens estimated from a grid may have.
    geometry::UndistortRule rule;
    rule.step_squared = 1e-30;
    Eigen::Vector2d xy;
    if (!lens_.undistort(lens_.normalised(pixel), &xy, rule)) return false;
    *ideal = lens_.pixel(xy);
    return true;
}

Eigen::Vector2d PinholeLens::from_ideal(const Eigen::Vector2d& ideal) const {
    return lens_.pixel(lens_.distort(lens_.normalised(ideal)));
}

Eigen::Vector3d PinholeLens::ray(const Eigen::Vector2d& ideal) const {
    const Eigen::Vector2d xy = lens_.normalised(ideal);
    return {xy.x(), xy.y(), 1.0};
}

Eigen::Vector2d PinholeLens::project(const Eigen::Vector3d& point) const {
    return from_ideal({lens_.fx * point.x() / point.z() + lens_.cx,
                       lens_.fy * point.y() / point.z() + lens_.cy});
}

}  // namespace qobemu::vision
