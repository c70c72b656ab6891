#include "vision/homography.h"

#include <cmath>

#include <Eigen/Dense>

namespace qobemu::vision {

namespace {

using Matrix9d = Eigen::Matrix<double, 9, 9>;
using Vector9d = Eigen::Matrix<double, 9, 1>;

// The similarity that moves the points' centroid to the origin and their mean distance from it
// to sqrt(2); false when the points all coincide.
bool normalizing(const std::vector<Eigen::Vector2d>& points, Eigen::Matrix3d* T) {
    Eigen::Vector2d mean = Eigen::Vector2d::Zero();
    for (const auto& p : points) mean += p;
    mean /= double(points.size());
    double spread = 0;
    for (const auto& p : points) spread += (p - mean).norm();
    spread /= double(points.size());
    if (!(spread > 0) || !std::isfinite(spread)) return false;
    const double s = std::sqrt(2.0) / spread;
    *T << s, 0, -s * mean.x(), 0, s, -s * mean.y(), 0, 0, 1;
    return true;
}

}  // namespace

Eigen::Vector2d apply_homography(const Eigen::Matrix3d& H, const Eigen::Vector2d& point) {
    const Eigen::Vector3d image = H * point.homogeneous();
    return image.head<2>() / image.z();
}

bool fit_homography(const std::vector<Eigen::Vector2d>& from,
                    const std::vector<Eigen::Vector2d>& to, Eigen::Matrix3d* H) {
    if (from.size() < 4 || from.size() != to.size()) return false;
    Eigen::Matrix3d T_from, T_to;
    if (!normalizing(from, &T_from) || !normalizing(to, &T_to)) return false;
    // Each pair gives two rows of A h = 0; the normal matrix A^T A is summed directly, as a
    // grid may have many dots.
    Matrix9d normal = Matrix9d::Zero();
    for (std::size_t i = 0; i < from.size(); ++i) {
        const Eigen::Vector3d a = T_from * from[i].homogeneous();
        const Eigen::Vector3d b = T_to * to[i].homogeneous();
        Vector9d row_x, row_y;
        row_x << a.x(), a.y(), a.z(), 0, 0, 0, -b.x() * a.x(), -b.x() * a.y(), -b.x() * a.z();
        row_y << 0, 0, 0, a.x(), a.y(), a.z(), -b.y() * a.x(), -b.y() * a.y(), -b.y() * a.z();
        normal += row_x * row_x.transpose() + row_y * row_y.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Matrix9d> solver(normal);
    if (solver.info() != Eigen::Success) return false;
    // The solution is the eigenvector of the least eigenvalue; a second one near zero means the
    // pairs leave the homography open.
    const auto values = solver.eigenvalues();
    if (!(values(1) > 1e-10 * values(8))) return false;
    const Vector9d h = solver.eigenvectors().col(0);
    Eigen::Matrix3d normalized;
    normalized << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), h(8);
    *H = T_to.inverse() * normalized * T_from;
    if (!H->allFinite() || !(std::abs(H->determinant()) > 0)) return false;
    *H /= (*H)(2, 2) != 0 ? (*H)(2, 2) : H->norm();
    return true;
}

}  // namespace qobemu::vision
