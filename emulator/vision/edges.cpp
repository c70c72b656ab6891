#include "vision/edges.h"

#include <cmath>
#include <limits>

namespace qobemu::vision {

namespace {

// Samples a pixel apart find where the level is crossed; samples a quarter pixel apart inside
// that step place the crossing, by linear interpolation, far more exactly than the noise does.
constexpr double kCoarseStep = 1.0;
constexpr int kFineSteps = 4;
constexpr int kMaxSamples = 4096;

}  // namespace

bool find_edge(const GreyImage& image, const Eigen::Vector2d& a, const Eigen::Vector2d& b,
               double level, bool falling, double expected, Eigen::Vector2d* edge) {
    const double length = (b - a).norm();
    if (!std::isfinite(length)) return false;
    const int steps = static_cast<int>(std::ceil(length / kCoarseStep));
    if (steps < 1 || steps > kMaxSamples) return false;
    // Values signed so that the wanted crossing goes from >= 0 to < 0.
    const double sign = falling ? 1.0 : -1.0;
    const auto signed_value = [&](double fraction, double* value) {
        const Eigen::Vector2d p = a + fraction * (b - a);
        if (!image.smooth_sample(p.x(), p.y(), value)) return false;
        *value = sign * (*value - level);
        return true;
    };
    int best_step = -1;
    double best_distance = std::numeric_limits<double>::infinity();
    double previous = 0;
    for (int i = 0; i <= steps; ++i) {
        double value;
        if (!signed_value(static_cast<double>(i) / steps, &value)) return false;
        if (i > 0 && previous >= 0 && value < 0) {
            const double t = (i - 1 + previous / (previous - value)) / steps;
            if (std::abs(t - expected) < best_distance) {
                best_distance = std::abs(t - expected);
                best_step = i - 1;
            }
        }
        previous = value;
    }
    if (best_step < 0) return false;
    // The step's ends have opposite signs, so one of its fine steps has the crossing too.
    if (!signed_value(static_cast<double>(best_step) / steps, &previous)) return false;
    for (int k = 1; k <= kFineSteps; ++k) {
        const double fraction = (best_step + static_cast<double>(k) / kFineSteps) / steps;
        double value;
        if (!signed_value(fraction, &value)) return false;
        if (previous >= 0 && value < 0) {
            const double t =
                (best_step + (k - 1 + previous / (previous - value)) / kFineSteps) / steps;
            *edge = a + t * (b - a);
            return true;
        }
        previous = value;
    }
    return false;
}

}  // namespace qobemu::vision
