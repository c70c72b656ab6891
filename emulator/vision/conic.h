// Conics as symmetric 3 x 3 matrices: a point p lies on C when (p, 1)^T C (p, 1) = 0.
#pragma once

#include <cmath>
#include <vector>

#include <Eigen/Core>

namespace qobemu::vision {

// The ellipse nearest the points: least squares of the conic's value under the rotation- and
// shift-invariant scale a + c = 1, then reweighted so that each point counts by its distance
// rather than by the conic's value. The points should be centred near the origin and of size
// about 1, for conditioning. False when they fix no ellipse.
bool fit_ellipse(const std::vector<Eigen::Vector2d>& points, Eigen::Matrix3d* conic);

// The centre of an ellipse and its shape Q, so that its points p satisfy
// (p - centre)^T Q (p - centre) = 1; false when the conic is no real ellipse.
bool ellipse_of_conic(const Eigen::Matrix3d& conic, Eigen::Vector2d* centre,
                      Eigen::Matrix2d* shape);

// The same conic, scaled so that its value at the ellipse's centre is -1 (negative inside,
// positive outside); false when it is no real ellipse.
bool normalize_ellipse(const Eigen::Matrix3d& conic, Eigen::Matrix3d* normalized);

// Approximate distance of a point from a conic (its value over its gradient's length).
double conic_distance(const Eigen::Matrix3d& conic, const Eigen::Vector2d& point);

// Eigenvalues (ascending) and unit eigenvectors (columns) of a symmetric 2 x 2 matrix, in
// closed form.
struct SymmetricEigen2 {
    Eigen::Vector2d values;
    Eigen::Matrix2d vectors;
};
SymmetricEigen2 symmetric_eigen(const Eigen::Matrix2d& m);

// Solves the symmetric positive definite system m x = b by Cholesky's factorisation; false when
// m is not positive definite.
template <int N>
bool solve_spd(const Eigen::Matrix<double, N, N>& m, const Eigen::Matrix<double, N, 1>& b,
               Eigen::Matrix<double, N, 1>* x) {
    Eigen::Matrix<double, N, N> l = Eigen::Matrix<double, N, N>::Zero();
    for (int j = 0; j < N; ++j) {
        double diagonal = m(j, j);
        for (int k = 0; k < j; ++k) diagonal -= l(j, k) * l(j, k);
        if (!(diagonal > 0)) return false;
        l(j, j) = std::sqrt(diagonal);
        for (int i = j + 1; i < N; ++i) {
            double sum = m(i, j);
            for (int k = 0; k < j; ++k) sum -= l(i, k) * l(j, k);
            l(i, j) = sum / l(j, j);
        }
    }
    Eigen::Matrix<double, N, 1> y;
    for (int i = 0; i < N; ++i) {
        double sum = b(i);
        for (int k = 0; k < i; ++k) sum -= l(i, k) * y(k);
        y(i) = sum / l(i, i);
    }
    for (int i = N - 1; i >= 0; --i) {
        double sum = y(i);
        for (int k = i + 1; k < N; ++k) sum -= l(k, i) * (*x)(k);
        (*x)(i) = sum / l(i, i);
    }
    return x->allFinite();
}

// The symmetric square root of a symmetric positive definite 2 x 2 matrix, and of its inverse.
Eigen::Matrix2d sqrt_spd(const Eigen::Matrix2d& m);
Eigen::Matrix2d inverse_sqrt_spd(const Eigen::Matrix2d& m);

}  // namespace qobemu::vision
