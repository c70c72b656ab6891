// The one lens model of the emulator: a pinhole of focal lengths (fx, fy) and principal point
// (cx, cy) in pixels, pixel centres at integer coordinates, with Brown-Conrady distortion
// (k1, k2, p1, p2, k3) on the normalised image coordinates (x, y) = (X/Z, Y/Z). The cameras and
// projectors that render captures, the lens a caller gives the tools and the tools' own lens
// estimates are all this model, with the 9 + 5 values GetIntrinsicParameters reports.
#pragma once

#include <limits>

#include <Eigen/Core>

namespace qobemu::geometry {

struct UndistortRule;

struct Lens {
    double fx = 0, fy = 0, cx = 0, cy = 0;
    double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;

    // From K row by row (fx, 0, cx, 0, fy, cy, 0, 0, 1; the other values are not used) and the
    // five distortion values (k1, k2, p1, p2, k3).
    static Lens from(const double (&K)[9], const double (&dist)[5]);

    // The distorted normalised coordinates of (x, y), and d distort / d(x, y).
    Eigen::Vector2d distort(const Eigen::Vector2d& xy) const {
        const double x = xy.x(), y = xy.y();
        const double r2 = x * x + y * y;
        const double radial = 1.0 + r2 * (k1 + r2 * (k2 + r2 * k3));
        return {x * radial + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x),
                y * radial + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y};
    }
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

    // The (x, y) that distort maps to `distorted`, by Newton's method from `distorted` itself.
    // False when the rule gives up (*xy then unchanged); never false when it checks no fold.
    bool undistort(const Eigen::Vector2d& distorted, Eigen::Vector2d* xy,
                   const UndistortRule& rule) const;

    // Pixels and the normalised coordinates (distorted or not) they stand for.
    Eigen::Vector2d normalised(const Eigen::Vector2d& pixel) const {
        return {(pixel.x() - cx) / fx, (pixel.y() - cy) / fy};
    }
    Eigen::Vector2d pixel(const Eigen::Vector2d& xy) const {
        return {fx * xy.x() + cx, fy * xy.y() + cy};
    }

    // The pixel of a point of the lens' frame (z > 0), distortion applied.
    Eigen::Vector2d project(const Eigen::Vector3d& p) const {
        return pixel(distort(Eigen::Vector2d(p.x() / p.z(), p.y() / p.z())));
    }

    bool operator==(const Lens& other) const {
        return fx == other.fx && fy == other.fy && cx == other.cx && cy == other.cy &&
               k1 == other.k1 && k2 == other.k2 && p1 == other.p1 && p2 == other.p2 &&
               k3 == other.k3;
    }

    // The squared normalised radius up to which the image of a circle grows with the circle;
    // beyond it the radial term has turned back and points fold onto the image. Infinity for a
    // lens that never turns back.
    double fold_r2() const;
};

// When the Newton iteration of Lens::undistort stops, and when it gives up. Callers differ:
// rendering needs a ray for every pixel of a mild lens and never gives up, while the tools take
// lenses from callers and must refuse the parts of an image where a strong lens folds over.
struct UndistortRule {
    int iterations = 50;
    // Stop before a step once |distort(xy) - target| is below this.
    double miss = 0;
    // Stop after a step whose squared length is at most this.
    double step_squared = 0;
    // Give up on a singular derivative, a guess that leaves the finite numbers or the squared
    // radius max_r2, or a final miss of kFoldMiss or more: Newton may settle on a fold of the
    // lens, where the mapping is no longer one to one.
    bool fold_check = true;
    double max_r2 = std::numeric_limits<double>::infinity();

    static constexpr double kSingular = 1e-12;  // |det| of the derivative at or below this
    static constexpr double kFoldMiss = 1e-9;
};

}  // namespace qobemu::geometry
