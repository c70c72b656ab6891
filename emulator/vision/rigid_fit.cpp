#include "vision/rigid_fit.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <Eigen/Dense>

namespace qobemu::vision {

namespace {

// Seed of the sampling when not every triple is tried; fixed so that equal inputs give equal
// results.
constexpr std::uint32_t kSeed = 20240611u;
// How far, in noise deviations, a pair may sit from the motion and still count.
constexpr double kInlierDeviations = 4.5;
// A sample triangle whose height is below this share of its longest side fixes no rotation.
constexpr double kMinTriangleShape = 0.05;

bool good_triangle(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
    const double longest =
        std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
    if (!(longest > 0)) return false;
    const double twice_area = (b - a).cross(c - a).norm();
    return twice_area >= kMinTriangleShape * longest;  // height / longest side, twice the area
}

std::vector<double> residuals(const geometry::Rigid& m, const std::vector<Eigen::Vector3d>& from,
                              const std::vector<Eigen::Vector3d>& to) {
    std::vector<double> r(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) r[i] = (m.R * from[i] + m.t - to[i]).norm();
    return r;
}

double order_statistic(std::vector<double> values, std::size_t k) {
    std::nth_element(values.begin(), values.begin() + long(k), values.end());
    return values[k];
}

}  // namespace

geometry::Rigid fit_rigid(const std::vector<Eigen::Vector3d>& from,
                          const std::vector<Eigen::Vector3d>& to, const std::vector<int>& indices) {
    Eigen::Vector3d mean_from = Eigen::Vector3d::Zero();
    Eigen::Vector3d mean_to = Eigen::Vector3d::Zero();
    for (int i : indices) {
        mean_from += from[std::size_t(i)];
        mean_to += to[std::size_t(i)];
    }
    mean_from /= double(indices.size());
    mean_to /= double(indices.size());
    Eigen::Matrix3d cross = Eigen::Matrix3d::Zero();
    for (int i : indices) {
        cross += (from[std::size_t(i)] - mean_from) * (to[std::size_t(i)] - mean_to).transpose();
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(cross, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d flip = Eigen::Matrix3d::Identity();
    // A mirror image would fit a flat layout as well as the rotation does: exclude it.
    if ((svd.matrixV() * svd.matrixU().transpose()).determinant() < 0) flip(2, 2) = -1.0;
    geometry::Rigid m;
    m.R = svd.matrixV() * flip * svd.matrixU().transpose();
    m.t = mean_to - m.R * mean_from;
    return m;
}

bool nearly_collinear(const std::vector<Eigen::Vector3d>& points, const std::vector<int>& indices) {
    if (indices.size() < 3) return true;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (int i : indices) mean += points[std::size_t(i)];
    mean /= double(indices.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (int i : indices) {
        const Eigen::Vector3d d = points[std::size_t(i)] - mean;
        scatter += d * d.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    const double along = std::sqrt(std::max(solver.eigenvalues()(2), 0.0) / indices.size());
    const double across = std::sqrt(std::max(solver.eigenvalues()(1), 0.0) / indices.size());
    return !(across >= 1e-3 * along && across >= 1e-3);
}

RobustFitOutcome fit_rigid_robust(const std::vector<Eigen::Vector3d>& from,
                                  const std::vector<Eigen::Vector3d>& to,
                                  const std::vector<double>& floors, RobustFit* fit,
                                  std::string* why) {
    const int n = int(std::min(from.size(), to.size()));
    if (n < 3) {
        *why = std::to_string(n) + (n == 1 ? " marker is" : " markers are") +
               " common to both images; at least 3 are needed";
        return RobustFitOutcome::kTooFew;
    }
    std::vector<int> all(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) all[std::size_t(i)] = i;
    const std::string on_a_line = "the " + std::to_string(n) +
                                  " markers common to both images lie on one line, which leaves "
                                  "the rotation about it undetermined";
    if (nearly_collinear(from, all) || nearly_collinear(to, all)) {
        *why = on_a_line;
        return RobustFitOutcome::kCollinear;
    }

    // The residual that scores a candidate: the middle one, or a little past it, so that three
    // good pairs out of four still win over the fourth.
    const std::size_t rank = std::size_t(std::max(2, std::min(n - 1, n / 2)));
    const long triples = long(n) * (n - 1) * (n - 2) / 6;
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    bool found = false;
    double best_score = 0;
    geometry::Rigid best;
    auto try_sample = [&](int a, int b, int c) {
        const auto ua = std::size_t(a), ub = std::size_t(b), uc = std::size_t(c);
        if (!good_triangle(from[ua], from[ub], from[uc]) ||
            !good_triangle(to[ua], to[ub], to[uc])) {
            return;
        }
        const geometry::Rigid m = fit_rigid(from, to, {a, b, c});
        const double score = order_statistic(residuals(m, from, to), rank);
        if (!found || score < best_score) {
            found = true;
            best_score = score;
            best = m;
        }
    };
    if (triples <= kMaxSamples) {
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                for (int c = b + 1; c < n; ++c) try_sample(a, b, c);
    } else {
        for (long k = 0; k < kMaxSamples; ++k) {
            const int a = pick(random), b = pick(random), c = pick(random);
            if (a != b && b != c && a != c) try_sample(a, b, c);
        }
    }
    if (!found) {
        *why = on_a_line;
        return RobustFitOutcome::kCollinear;
    }

    // The scoring residual of a good candidate is a 3-D distance of pure noise: for Gaussian
    // noise its median is about 1.54 deviations.
    const double deviation = best_score / 1.54;
    const double tolerance = kInlierDeviations * deviation;
    geometry::Rigid motion = best;
    std::vector<int> inliers;
    for (int round = 0; round < 10; ++round) {
        const std::vector<double> r = residuals(motion, from, to);
        std::vector<int> kept;
        for (int i = 0; i < n; ++i) {
            const double floor = std::size_t(i) < floors.size() ? floors[std::size_t(i)] : 0.0;
            if (r[std::size_t(i)] <= std::max(tolerance, floor)) kept.push_back(i);
        }
        if (kept.size() < 3 || nearly_collinear(from, kept) || nearly_collinear(to, kept)) break;
        if (kept == inliers) break;
        inliers = std::move(kept);
        motion = fit_rigid(from, to, inliers);
    }
    if (inliers.empty()) {
        // The best sample's own pairs always fit it; reaching here means the layout is too
        // thin to trust.
        *why = on_a_line;
        return RobustFitOutcome::kCollinear;
    }
    fit->motion = motion;
    fit->inliers = std::move(inliers);
    return RobustFitOutcome::kFitted;
}

}  // namespace qobemu::vision
