/*
 * Fits local surfaces to 3-D samples in two separate ways. One finds a plane by total least
 * squares, repeatedly dropping the samples that stand off it. The other fits each coordinate as a
 * polynomial in the pixel offsets and reads off the surface point at zero offset, with the size of
 * a pixel step there.
 */
#include "vision/surface_fit.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

namespace qobemu::vision {

namespace {

// Takes a copy because nth_element reorders it. The values must not be empty; an even count gives
// the upper of the two middle values.
double median_of(std::vector<double> values) {
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    return values[mid];
}

// The normal is the direction of least scatter, of unit length but arbitrary sign.
Plane fit_plane(const std::vector<SurfaceSample>& samples) {
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const auto& s : samples) mean += s.p;
    mean /= double(samples.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const auto& s : samples) scatter += (s.p - mean) * (s.p - mean).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    return {mean, solver.eigenvectors().col(0)};  // eigenvalues ascend
}

}  // namespace

// Trims *samples in place: on return it holds the samples the plane was last fitted to.
Plane robust_plane(std::vector<SurfaceSample>* samples) {
    Plane plane = fit_plane(*samples);
    for (int round = 0; round < 5; ++round) {
        std::vector<double> distances;
        distances.reserve(samples->size());
        for (const auto& s : *samples) distances.push_back(plane.normal.dot(s.p - plane.point));
        // Outliers pull the fitted plane towards themselves, so distances are judged from their
        // median rather than from the plane.
        const double centre = median_of(distances);
        std::vector<double> spread;
        spread.reserve(distances.size());
        // For Gaussian noise, 1.4826 times the median of these is the standard deviation, so a
        // median of 0.1 gives a limit of about 0.44.
        for (double d : distances) spread.push_back(std::abs(d - centre));
        // A noise-free surface has no spread: keep a floor far below any real noise.
        const double limit = std::max(3.0 * 1.4826 * median_of(spread), 1e-6);
        std::vector<SurfaceSample> kept;
        kept.reserve(samples->size());
        for (std::size_t i = 0; i < samples->size(); ++i) {
            if (std::abs(distances[i] - centre) <= limit) kept.push_back((*samples)[i]);
        }
        // With nothing dropped, a refit would change nothing; with fewer than 3 left, the previous
        // samples and plane stand.
        if (kept.size() == samples->size() || kept.size() < 3) break;
        *samples = std::move(kept);
        plane = fit_plane(*samples);
    }
    return plane;
}

Eigen::Vector3d interpolate_surface(const std::vector<SurfaceSample>& samples, double* pixel_size) {
    const Eigen::Index n = Eigen::Index(samples.size());
    Eigen::MatrixXd design(n, 6);
    Eigen::MatrixXd values(n, 3);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto& s = samples[std::size_t(i)];
        design.row(i) << 1.0, s.du, s.dv, s.du * s.du, s.du * s.dv, s.dv * s.dv;
        values.row(i) = s.p.transpose();
    }
    // Offsets of pixels are well scaled; the points are centred for the same reason.
    const Eigen::RowVector3d mean = values.colwise().mean();
    values.rowwise() -= mean;
    // Tries the full quadratic first, then only its constant and linear columns. Five samples, for
    // example, can never reach rank 6 and go straight to the linear fit.
    for (int columns : {6, 3}) {
        const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design.leftCols(columns));
        if (qr.rank() == columns) {
            const Eigen::MatrixXd coefficients = qr.solve(values);
            *pixel_size = std::max(coefficients.row(1).norm(), coefficients.row(2).norm());
            // At zero offset only the constant term remains; the mean taken out above is put back.
            return (coefficients.row(0) + mean).transpose();
        }
    }
    *pixel_size = 0;
    // The offsets do not even span a plane, so the mean point is returned, and the zero size tells
    // that no step could be measured.
    return mean.transpose();
}

}  // namespace qobemu::vision
