/*
 * Fits two radial distortion coefficients to a dot grid by Gauss-Newton, starting from no
 * distortion. Each trial pair becomes a lens that undistorts the centres; a homography from the
 * lattice is refitted to the result, and what it leaves over is the residual. Numerical
 * derivatives of these residuals give the next step, so they must belong to the current k when a
 * round begins. A failed trial ends the fit with *lens unwritten.
 */
#include "vision/grid_lens.h"

#include <cmath>

#include <Eigen/Dense>

#include "vision/homography.h"

namespace qobemu::vision {

namespace {

constexpr int kMaxLensRounds = 10;
// Step of the numerical derivatives, and the largest distortion coefficients taken as
// plausible: at the image's corner they bend the image by a quarter of its size.
constexpr double kDerivativeStep = 1e-5;
constexpr double kMaxCoefficient = 0.25;

// A radial lens about the image's middle with the half diagonal as unit length.
PinholeLens radial_lens(const Eigen::Vector2d& middle, double unit, const Eigen::Vector2d& k) {
    const double K[9] = {unit, 0, middle.x(), 0, unit, middle.y(), 0, 0, 1};
    const double dist[5] = {k(0), k(1), 0, 0, 0};
    return PinholeLens(K, dist);
}

// The centres' offsets, once undistorted, from the homography that fits them best.
bool departure(const PinholeLens& lens, const std::vector<Eigen::Vector2d>& lattice,
               const std::vector<Eigen::Vector2d>& centres, Eigen::VectorXd* residuals) {
    std::vector<Eigen::Vector2d> ideal(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        if (!lens.to_ideal(centres[i], &ideal[i])) return false;
    }
    Eigen::Matrix3d H;
    // Refitted for each trial lens, so the homography absorbs whatever a distortion-free view of
    // the flat grid explains and k answers only for the rest.
    if (!fit_homography(lattice, ideal, &H)) return false;
    residuals->resize(Eigen::Index(2 * centres.size()));
    for (std::size_t i = 0; i < centres.size(); ++i) {
        residuals->segment<2>(Eigen::Index(2 * i)) = apply_homography(H, lattice[i]) - ideal[i];
    }
    return residuals->allFinite();
}

}  // namespace

bool estimate_grid_lens(const std::vector<Eigen::Vector2d>& lattice,
                        const std::vector<Eigen::Vector2d>& centres, int rows, int cols,
                        int image_width, int image_height, PinholeLens* lens) {
    if (rows < 3 || cols < 3) return false;
    // Pixel centres lie at whole coordinates: a 640 x 480 image has its middle at (319.5, 239.5)
    // and a unit of 400 pixels, which puts its corners at a radius of about 1.
    const Eigen::Vector2d middle((image_width - 1) / 2.0, (image_height - 1) / 2.0);
    const double unit = std::hypot(image_width, image_height) / 2;
    Eigen::Vector2d k = Eigen::Vector2d::Zero();
    Eigen::VectorXd residuals;
    if (!departure(radial_lens(middle, unit, k), lattice, centres, &residuals)) return false;
    for (int round = 0; round < kMaxLensRounds; ++round) {
        Eigen::MatrixXd jacobian(residuals.size(), 2);
        for (int j = 0; j < 2; ++j) {
            Eigen::Vector2d moved = k;
            moved(j) += kDerivativeStep;
            Eigen::VectorXd shifted;
            if (!departure(radial_lens(middle, unit, moved), lattice, centres, &shifted)) {
                return false;
            }
            jacobian.col(j) = (shifted - residuals) / kDerivativeStep;
        }
        const Eigen::Matrix2d normal = jacobian.transpose() * jacobian;
        // Negated so that NaN fails too; at zero the two columns are dependent and no single step
        // solves the equations.
        if (!(std::abs(normal.determinant()) > 0)) return false;
        const Eigen::Vector2d step = -normal.inverse() * (jacobian.transpose() * residuals);
        k += step;
        // Tested before the new k reaches the undistortion, so a diverging step ends the fit here.
        if (!k.allFinite() || k.cwiseAbs().maxCoeff() > kMaxCoefficient) return false;
        if (!departure(radial_lens(middle, unit, k), lattice, centres, &residuals)) return false;
        if (step.norm() < 1e-10) break;
    }
    *lens = radial_lens(middle, unit, k);
    return true;
}

}  // namespace qobemu::vision
