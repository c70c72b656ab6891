#include "geometry/lens.h"

#include <cmath>

#include <Eigen/Dense>

namespace qobemu::geometry {

namespace {

// d(r * radial(r)) / dr as a function of s = r^2: where it first reaches 0 the image of a
// circle stops growing with the circle.
double radial_slope(double s, double k1, double k2, double k3) {
    return 1 + s * (3 * k1 + s * (5 * k2 + s * 7 * k3));
}

}  // namespace

Lens Lens::from(const double (&K)[9], const double (&dist)[5]) {
    return {K[0], K[4], K[2], K[5], dist[0], dist[1], dist[2], dist[3], dist[4]};
}

bool Lens::undistort(const Eigen::Vector2d& distorted, Eigen::Vector2d* xy,
                     const UndistortRule& rule) const {
    Eigen::Vector2d guess = distorted;
    for (int i = 0; i < rule.iterations; ++i) {
        const Eigen::Matrix2d d_xy = jacobian(guess);
        const Eigen::Vector2d miss = distort(guess) - distorted;
        if (miss.norm() < rule.miss) break;
        if (rule.fold_check && !(std::abs(d_xy.determinant()) > UndistortRule::kSingular)) {
            return false;
        }
        const Eigen::Vector2d step = d_xy.inverse() * miss;
        guess -= step;
        if (rule.fold_check && (!guess.allFinite() || !(guess.squaredNorm() <= rule.max_r2))) {
            return false;
        }
        if (!(step.squaredNorm() > rule.step_squared)) break;
    }
    if (rule.fold_check && !((distort(guess) - distorted).norm() < UndistortRule::kFoldMiss)) {
        return false;
    }
    *xy = guess;
    return true;
}

double Lens::fold_r2() const {
    // Geometric steps out to about 89 degrees off the axis, then bisection on the first sign
    // change.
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

}  // namespace qobemu::geometry
