// Levenberg-Marquardt over the six parameters of a rigid pose. Each step turns the pose about the
// centroid of the points in the camera's frame and then shifts it, so that rotation and
// translation stay nearly independent and the damping treats them alike.
#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "vision/camera_pose.h"

namespace qobemu::vision {

namespace {

constexpr int kMaxIterations = 100;
// The search for a better step gives up once the damping reaches this. From the starting 1e-3,
// growing tenfold per refusal, that takes about fifteen refusals in a row.
constexpr double kMaxDamping = 1e12;

// The matrix form of the cross product: skew(v) * x equals v x x.
Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
    return m;
}

// The rotation by |w| radians about w. A zero w has no axis to divide out, so it gives the
// identity.
Eigen::Matrix3d turn(const Eigen::Vector3d& w) {
    const double angle = w.norm();
    if (angle == 0) return Eigen::Matrix3d::Identity();
    return Eigen::AngleAxisd(angle, w / angle).toRotationMatrix();
}

// Sum of squared residuals over the pairs given; infinity when a point cannot be imaged.
double cost(const Lens& lens, const std::vector<ImagePair>& pairs, const std::vector<int>& indices,
            const geometry::Rigid& pose) {
    double sum = 0;
    for (int i : indices) {
        const ImagePair& pair = pairs[std::size_t(i)];
        Eigen::Vector2d pixel;
        if (!lens.project(pose.R * pair.point + pose.t, &pixel)) {
            return std::numeric_limits<double>::infinity();
        }
        sum += (pixel - pair.pixel).squaredNorm();
    }
    return sum;
}

}  // namespace

// Entry i belongs to pairs[i] for the whole list, not just a fitted subset. A point that cannot be
// imaged keeps infinity, so it fails any finite limit.
std::vector<double> reprojection_errors(const Lens& lens, const std::vector<ImagePair>& pairs,
                                        const geometry::Rigid& pose) {
    std::vector<double> errors(pairs.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        Eigen::Vector2d pixel;
        if (lens.project(pose.R * pairs[i].point + pose.t, &pixel)) {
            errors[i] = (pixel - pairs[i].pixel).norm();
        }
    }
    return errors;
}

// Refines *pose from the value it holds on entry, and writes it only on success; a false return
// leaves it untouched. Steps are accepted only when they lower the cost, so the result is never
// worse than the start over the given indices.
bool refine_pose(const Lens& lens, const std::vector<ImagePair>& pairs,
                 const std::vector<int>& indices, geometry::Rigid* pose) {
    // Each pair gives two equations, so three pairs are the fewest that can fix six parameters.
    if (indices.size() < 3) return false;
    geometry::Rigid current = *pose;
    double current_cost = cost(lens, pairs, indices, current);
    if (!std::isfinite(current_cost)) return false;
    double damping = 1e-3;
    for (int iteration = 0; iteration < kMaxIterations && current_cost > 0; ++iteration) {
        // The pivot moves with the pose, so it is computed anew for each linearisation.
        Eigen::Vector3d centre = Eigen::Vector3d::Zero();
        for (int i : indices) centre += current.R * pairs[std::size_t(i)].point + current.t;
        centre /= double(indices.size());
        Eigen::Matrix<double, 6, 6> normal = Eigen::Matrix<double, 6, 6>::Zero();
        Eigen::Matrix<double, 6, 1> gradient = Eigen::Matrix<double, 6, 1>::Zero();
        for (int i : indices) {
            const ImagePair& pair = pairs[std::size_t(i)];
            const Eigen::Vector3d q = current.R * pair.point + current.t;
            Eigen::Vector2d pixel;
            Eigen::Matrix<double, 2, 3> d_q;
            lens.project(q, &pixel, &d_q);  // imageable: current_cost is finite
            Eigen::Matrix<double, 3, 6> d_params;
            // A small turn w about the centroid moves q by w x (q - centre), which is -skew(q -
            // centre) * w; a shift moves q by itself. The turn therefore fills the first three
            // columns, matching step.head<3>() below.
            d_params << -skew(q - centre), Eigen::Matrix3d::Identity();
            const Eigen::Matrix<double, 2, 6> J = d_q * d_params;
            normal += J.transpose() * J;
            gradient += J.transpose() * (pixel - pair.pixel);
        }
        bool improved = false;
        while (damping < kMaxDamping) {
            Eigen::Matrix<double, 6, 6> damped = normal;
            // The added 1e-12 keeps the diagonal positive even for a parameter that moves no
            // pixel.
            for (int k = 0; k < 6; ++k) damped(k, k) += damping * (normal(k, k) + 1e-12);
            const Eigen::Matrix<double, 6, 1> step = damped.ldlt().solve(-gradient);
            if (!step.allFinite()) {
                damping *= 10;
                continue;
            }
            const Eigen::Matrix3d E = turn(step.head<3>());
            geometry::Rigid trial;
            trial.R = E * current.R;
            // Turning q about the centroid and then shifting gives E * (q - centre) + centre +
            // shift; with q = R * p + t, this is the part that does not depend on p.
            trial.t = E * (current.t - centre) + centre + step.tail<3>();
            const double trial_cost = cost(lens, pairs, indices, trial);
            // A trial that puts a point where it cannot be imaged costs infinity and is refused
            // here, so the current pose always stays imageable.
            if (trial_cost < current_cost) {
                // A step that gains nothing measurable ends the search: the minimum is reached.
                improved = current_cost - trial_cost > 1e-14 * current_cost;
                current = trial;
                current_cost = trial_cost;
                // The lowered damping carries over to the next iteration, drawing it nearer to a
                // Gauss-Newton step; the floor lets it rise again within a few refusals.
                damping = std::max(damping / 10, 1e-9);
                break;
            }
            damping *= 10;
        }
        // Reached with no accepted step, or with one whose gain was negligible; that last step is
        // still kept.
        if (!improved) break;
    }
    *pose = current;
    return true;
}

}  // namespace qobemu::vision
