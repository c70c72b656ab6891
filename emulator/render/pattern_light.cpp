/*
 * Finds, for each traced surface point, its place in the projector image, the pattern's defocus
 * there, and whether the pixel blends light across a depth step. The constructor fills points_ row
 * by row on several threads, then a serial pass builds the blend weights and links them through
 * Point::mix. ambient and the header's projected read both tables afterwards. The geometry is held
 * by reference, so it must outlive the object.
 */
#include "render/pattern_light.h"

#include <cmath>

#include "render/parallel.h"
#include "render/pattern_sequence.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kProjectorFocusBlur = 0.5;  // px of sigma per unit of |1 - d_f / d|
constexpr double kProjectorSharpness = 0.25;
constexpr double kCameraBlur = 0.4;          // px: pixel area and lens, in focus
constexpr double kCameraDefocus = 0.5;
constexpr double kDepthStep = 0.01;          // of the range

// The share of a Gaussian of sigma centred on a pixel that falls on the pixel delta away.
double pixel_share(int delta, double sigma) {
    return normal_cdf((delta + 0.5) / sigma) - normal_cdf((delta - 0.5) / sigma);
}

}  // namespace

// The two blurs add in quadrature, so sigma does not fall below kProjectorSharpness, which it
// reaches when distance_mm equals focus_mm.
double projector_defocus(double focus_mm, double distance_mm) {
    const double defocus = kProjectorFocusBlur * std::abs(1.0 - focus_mm / distance_mm);
    return std::sqrt(kProjectorSharpness * kProjectorSharpness + defocus * defocus);
}

PatternLight::PatternLight(const Optics& optics, const Geometry& g, double focus_mm, bool blur,
                           const PatternIndirect* indirect, const GlossyLight* glossy)
    : width_(g.width), height_(g.height), geometry_(g), indirect_(indirect), glossy_(glossy) {
    const std::size_t n = std::size_t(width_) * height_;
    points_.resize(n);
    // One byte per pixel, because threads set entries concurrently; a packed std::vector<bool>
    // would let neighbouring rows share a word and race.
    std::vector<std::uint8_t> mixing(n, 0);
    std::vector<float, Unfilled<float>> camera_sigma(n);  // read only where mixing
    for_rows(height_, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < width_; ++u) {
                const std::size_t i = std::size_t(v) * width_ + u;
                const Surface& s = g.surfaces[i];
                Point& p = points_[i];
                // points_ starts unfilled, so this must come before any continue: a pixel without
                // a surface then has mix -1 and reads as unmixed.
                p = Point{0.0, 0.0f, 0.0f, -1};
                if (!(s.range == s.range)) continue;
                const double* d = g.rays->at(i);
                const Eigen::Vector3d q = optics.ref_to_projector.apply(
                    Eigen::Vector3d(s.range * d[0], s.range * d[1], s.range * d[2]));
                if (q.z() > 0.0) {
                    const Eigen::Vector2d xy = optics.projector.project(q);
                    p.x = xy.x();
                    p.y = static_cast<float>(xy.y());
                }
                if (!blur) continue;
                p.sigma = static_cast<float>(projector_defocus(focus_mm, q.norm()));
                // Border pixels never mix, which keeps neighbour() inside the image for every
                // pixel that has weights.
                if (u == 0 || v == 0 || u == width_ - 1 || v == height_ - 1) continue;
                for (int dv = -1; dv <= 1 && !mixing[i]; ++dv) {
                    for (int du = -1; du <= 1; ++du) {
                        const double r = g.surfaces[i + std::ptrdiff_t(dv) * width_ + du].range;
                        // Negated so that a NaN range, a neighbour that hit nothing, also counts
                        // as a step. At a range of 500 mm, a neighbour more than 5 mm nearer or
                        // farther triggers mixing.
                        if (!(std::abs(r - s.range) <= kDepthStep * s.range)) {
                            mixing[i] = 1;
                            break;
                        }
                    }
                }
                if (!mixing[i]) continue;
                const double z = s.range * d[2];
                const double camera_defocus = kCameraDefocus * std::abs(1.0 - focus_mm / z);
                camera_sigma[i] = static_cast<float>(
                    std::sqrt(kCameraBlur * kCameraBlur + camera_defocus * camera_defocus));
            }
        }
    });
    // Serial, since each push_back fixes the index stored in mix.
    for (std::size_t i = 0; i < n; ++i) {
        if (!mixing[i]) continue;
        const double sigma = camera_sigma[i];
        double share[3];
        double total = 0.0;
        // Dividing by total squared makes the nine weights sum to 1, so light beyond the 3 x 3
        // block is not lost. At sigma 0.4 the shares are about 0.106, 0.789, 0.106, giving the
        // centre about 0.62, each side 0.083 and each corner 0.011.
        for (int k = 0; k < 3; ++k) total += share[k] = pixel_share(k - 1, sigma);
        Weights w;
        for (int k = 0; k < 9; ++k) w[k] = static_cast<float>(share[k / 3] * share[k % 3] / (total * total));
        points_[i].mix = static_cast<std::int32_t>(mixes_.size());
        mixes_.push_back(w);
    }
}

// Uses the same weights as projected, so ambient and projected light blur alike at a depth edge.
std::array<double, 3> PatternLight::ambient(std::size_t i) const {
    const Point& p = points_[i];
    if (p.mix < 0) {
        const Surface& s = geometry_.surfaces[i];
        return {s.ambient[0], s.ambient[1], s.ambient[2]};
    }
    std::array<double, 3> out{0.0, 0.0, 0.0};
    const Weights& weights = mixes_[std::size_t(p.mix)];
    for (int k = 0; k < 9; ++k) {
        const Surface& s = geometry_.surfaces[neighbour(i, k)];
        for (int c = 0; c < 3; ++c) out[c] += weights[k] * s.ambient[c];
    }
    return out;
}

}  // namespace camera
}  // namespace qobemu
