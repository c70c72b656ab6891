/*
 * Fits an ellipse to points and converts conics into centre, shape and distance. fit_ellipse
 * repeats a weighted linear fit, with weights taken from the previous conic's gradient.
 * ellipse_of_conic decides what counts as a real ellipse, and normalize_ellipse relies on it
 * before it rescales. The closed-form 2 x 2 eigen-decomposition underlies both matrix square
 * roots.
 */
#include "vision/conic.h"

#include <cmath>
#include <limits>

namespace qobemu::vision {

namespace {

// Reweighting rounds after the first, algebraic fit; the weights settle after two.
constexpr int kReweightRounds = 2;

using Vector5d = Eigen::Matrix<double, 5, 1>;
using Matrix5d = Eigen::Matrix<double, 5, 5>;

// With c = 1 - a the conic a x^2 + b xy + c y^2 + d x + e y + f is linear in (a, b, d, e, f):
// a (x^2 - y^2) + b xy + d x + e y + f = -y^2.
bool weighted_fit(const std::vector<Eigen::Vector2d>& points, const std::vector<double>& weights,
                  Eigen::Matrix3d* conic) {
    // Accumulates the normal equations of the weighted least squares, so memory stays fixed
    // however many points there are.
    Matrix5d normal = Matrix5d::Zero();
    Vector5d right = Vector5d::Zero();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = points[i].x();
        const double y = points[i].y();
        Vector5d row;
        row << x * x - y * y, x * y, x, y, 1.0;
        normal += weights[i] * row * row.transpose();
        right -= weights[i] * y * y * row;
    }
    Vector5d u;
    if (!solve_spd<5>(normal, right, &u)) return false;
    const double a = u(0), b = u(1), c = 1 - u(0), d = u(2), e = u(3), f = u(4);
    *conic << a, b / 2, d / 2, b / 2, c, e / 2, d / 2, e / 2, f;
    // A positive discriminant means an elliptic conic. *conic is already written here, even when
    // the result is false.
    return 4 * a * c - b * b > 0;
}

}  // namespace

bool fit_ellipse(const std::vector<Eigen::Vector2d>& points, Eigen::Matrix3d* conic) {
    // Five unknowns need five points; the sixth makes it a least-squares fit.
    if (points.size() < 6) return false;
    std::vector<double> weights(points.size(), 1.0);
    if (!weighted_fit(points, weights, conic)) return false;
    for (int round = 0; round < kReweightRounds; ++round) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Eigen::Vector3d h(points[i].x(), points[i].y(), 1.0);
            // The first two entries of C h are half the gradient, hence the 4. Dividing the
            // squared value by the squared gradient gives about the squared distance.
            const double gradient = 4 * (*conic * h).head<2>().squaredNorm();
            if (!(gradient > 0)) return false;
            weights[i] = 1 / gradient;
        }
        // A separate matrix, because weighted_fit may write its output and still fail; the last
        // good conic is then kept.
        Eigen::Matrix3d refined;
        if (!weighted_fit(points, weights, &refined)) break;
        *conic = refined;
    }
    return true;
}

bool ellipse_of_conic(const Eigen::Matrix3d& conic, Eigen::Vector2d* centre,
                      Eigen::Matrix2d* shape) {
    const Eigen::Matrix2d a = conic.topLeftCorner<2, 2>();
    const Eigen::Vector2d b = conic.topRightCorner<2, 1>();
    const double det = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    if (!(det > 0) || !std::isfinite(det)) return false;
    // The centre is where the gradient vanishes, A c = -b, solved by Cramer's rule.
    const Eigen::Vector2d c(-(a(1, 1) * b(0) - a(0, 1) * b(1)) / det,
                            -(a(0, 0) * b(1) - a(1, 0) * b(0)) / det);
    // Since A c = -b, the conic's value at c reduces to f + b.c.
    const double at_centre = conic(2, 2) + b.dot(c);
    // An ellipse's conic is negative at its centre when its quadratic part is positive definite.
    const Eigen::Matrix2d q = a / -at_centre;
    // Dividing by -at_centre makes the conic's overall sign irrelevant: x^2 + y^2 - 4 and its
    // negative both give Q = I / 4. A single point or an imaginary ellipse fails these tests.
    if (!(q(0, 0) > 0) || !(q(0, 0) * q(1, 1) - q(0, 1) * q(1, 0) > 0) || !q.allFinite())
        return false;
    *centre = c;
    *shape = q;
    return true;
}

bool normalize_ellipse(const Eigen::Matrix3d& conic, Eigen::Matrix3d* normalized) {
    Eigen::Vector2d centre;
    Eigen::Matrix2d shape;
    if (!ellipse_of_conic(conic, &centre, &shape)) return false;
    // Cannot be zero here, as ellipse_of_conic has refused that case.
    const double at_centre = conic(2, 2) + conic.topRightCorner<2, 1>().dot(centre);
    *normalized = conic / -at_centre;
    return normalized->allFinite();
}

// First-order only: for the circle of radius 2 and the point (3, 0) it gives 5 / 6, where the true
// distance is 1. At the centre the gradient vanishes and the result is infinity.
double conic_distance(const Eigen::Matrix3d& conic, const Eigen::Vector2d& point) {
    const Eigen::Vector3d h(point.x(), point.y(), 1.0);
    const Eigen::Vector3d gradient = conic * h;
    const double norm = 2 * gradient.head<2>().norm();
    return norm > 0 ? std::abs(h.dot(gradient)) / norm : std::numeric_limits<double>::infinity();
}

// For the matrix (2, 1; 1, 2) the mean is 2 and the radius 1, so the values are 1 and 3, with the
// larger one's direction at 45 degrees.
SymmetricEigen2 symmetric_eigen(const Eigen::Matrix2d& m) {
    const double a = m(0, 0), b = (m(0, 1) + m(1, 0)) / 2, c = m(1, 1);
    const double mean = (a + c) / 2;
    const double radius = std::hypot((a - c) / 2, b);
    SymmetricEigen2 result;
    result.values << mean - radius, mean + radius;
    // The larger eigenvalue's direction is at half the angle of (a - c, 2 b).
    const double angle = 0.5 * std::atan2(2 * b, a - c);
    const Eigen::Vector2d major(std::cos(angle), std::sin(angle));
    result.vectors.col(1) = major;
    // A quarter turn of the major direction, so the columns are orthonormal without normalising.
    result.vectors.col(0) = Eigen::Vector2d(-major.y(), major.x());
    return result;
}

// Takes the roots of the eigenvalues and keeps the eigenvectors; a negative eigenvalue would give
// NaN.
Eigen::Matrix2d sqrt_spd(const Eigen::Matrix2d& m) {
    const SymmetricEigen2 e = symmetric_eigen(m);
    return e.vectors * e.values.cwiseSqrt().asDiagonal() * e.vectors.transpose();
}

// The eigenvalues must be strictly positive, as a zero one would become infinite.
Eigen::Matrix2d inverse_sqrt_spd(const Eigen::Matrix2d& m) {
    const SymmetricEigen2 e = symmetric_eigen(m);
    return e.vectors * e.values.cwiseSqrt().cwiseInverse().asDiagonal() * e.vectors.transpose();
}

}  // namespace qobemu::vision
