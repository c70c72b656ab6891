/*
 * Smooths the noise of a measurement rather than its ranges, so the true surface shape is not
 * blurred. The request is turned into filter settings, links between neighbouring pixels of one
 * surface are found, and each filter runs along rows and then columns, averaging only across
 * unbroken links. The bilateral filter comes first and the plain Gaussian works on its result. At
 * the end the ranges are rebuilt from the true surface and the filtered noise.
 */
#include "render/filters.h"

#include <algorithm>
#include <cmath>

#include "render/parallel.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kSameSurface = 4.0;  // pixel footprints between neighbours on one surface
constexpr double kMaxSigma = 16.0;    // pixels
constexpr int kMaxRadius = 40;

// Gives the Gaussian's width in pixels, where 0 means no smoothing. A smooth_sigma of 3 at the
// strong level gives 6; at 10 the product 20 is cut to 16.
double smoothing_sigma(const Request3D& r) {
    double level = 0.0;
    switch (r.smoothness) {
        case QOB::SmoothnessLevel_Weak: level = 0.5; break;
        case QOB::SmoothnessLevel_Normal: level = 1.0; break;
        case QOB::SmoothnessLevel_Strong: level = 2.0; break;
        default: return 0.0;
    }
    const double sigma = r.smooth_sigma * level;
    return std::isfinite(sigma) && sigma > 0.0 ? std::min(sigma, kMaxSigma) : 0.0;
}

// A radius of 0 means the filter is off.
struct Bilateral {
    int radius = 0;
    double space_sigma = 0.0;
    double depth_sigma = 0.0;  // 0: automatic, from each pixel's noise
};

// The radius is stored last, so each early return leaves the filter off. An automatic kernel of 5
// gives radius 2 and a space sigma of 1.25.
Bilateral bilateral_of(const Request3D& r) {
    Bilateral b;
    if (r.bilateral_kernel < 3) return b;
    const int radius = std::min(kMaxRadius, r.bilateral_kernel / 2);
    if (r.auto_bilateral) {
        b.space_sigma = std::max(0.5, r.bilateral_kernel / 4.0);
    } else {
        // The negated comparisons also turn NaN away.
        if (!(r.bilateral_space_sigma > 0.0) || !(r.bilateral_depth_sigma > 0.0)) return b;
        b.space_sigma = std::min(r.bilateral_space_sigma, 1e6);
        b.depth_sigma = r.bilateral_depth_sigma;
    }
    b.radius = radius;
    return b;
}

// One pass along rows (step 1) or columns (step = width) over the noise.
class Pass {
public:
    // Keeps references to its arguments, which must outlive it. The weights depend only on the
    // distance from the centre, so one half of the bell serves both directions.
    Pass(const Geometry& g, const Measurement& m, const std::vector<std::uint8_t>& link, int step,
         int radius, double space_sigma, double depth_sigma, bool bilateral)
        : g_(g),
          m_(m),
          link_(link),
          step_(step),
          radius_(radius),
          depth_sigma_(depth_sigma),
          bilateral_(bilateral) {
        for (int k = 0; k <= radius; ++k) {
            weights_.push_back(std::exp(-0.5 * k * k / (space_sigma * space_sigma)));
        }
    }

    // The two vectors must be distinct, because neighbours are still read from the input while
    // results are written, and out must already have its full size.
    void run(const std::vector<double>& in, std::vector<double>* out) const {
        for_rows(g_.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                for (int u = 0; u < g_.width; ++u) row_pixel(in, out, u, v);
            }
        });
    }

private:
    void row_pixel(const std::vector<double>& in, std::vector<double>* out, int u, int v) const {
        const std::size_t i = std::size_t(v) * g_.width + u;
        (*out)[i] = in[i];
        // A range that differs from itself is NaN, so unmeasured and flying pixels keep their
        // noise as it came in.
        if (!(m_.range[i] == m_.range[i]) || m_.flying[i]) return;
        const int position = step_ == 1 ? u : v;
        const int length = step_ == 1 ? g_.width : g_.height;
        const double z = depth(i, in[i]);
        // In automatic mode, a pixel with a noise sigma of 0.1 tolerates depth differences on the
        // scale of 0.3.
        const double depth_sigma = depth_sigma_ > 0.0 ? depth_sigma_ : 3.0 * m_.sigma[i];
        const double inv = depth_sigma > 0.0 ? 0.5 / (depth_sigma * depth_sigma) : 0.0;
        double sum = in[i], total = 1.0;
        for (const int dir : {-1, 1}) {
            std::size_t at = i;
            for (int k = 1; k <= radius_; ++k) {
                const int p = position + dir * k;
                if (p < 0 || p >= length) break;
                // The bounds check above has to come first, since the unsigned index would wrap
                // below zero.
                const std::size_t next = dir > 0 ? at + step_ : at - step_;
                // Ends the walk instead of skipping the pixel, so nothing beyond a surface edge is
                // mixed in. A link is stored at its lower index: going from pixel 10 back to 9
                // along a row reads link 9.
                if (!link_[dir > 0 ? at : next]) break;  // link_[a]: a and a + step joined
                at = next;
                double w = weights_[k];
                if (bilateral_) {
                    // With no depth scale to judge by, the pixel is left unsmoothed.
                    if (inv == 0.0) break;
                    const double dz = depth(at, in[at]) - z;
                    w *= std::exp(-dz * dz * inv);
                }
                sum += w * in[at];
                total += w;
            }
        }
        (*out)[i] = sum / total;
    }

    // The noise is added along the ray, and the ray's z component turns that range into depth.
    double depth(std::size_t i, double noise) const {
        return (g_.surfaces[i].range + noise) * g_.rays->at(i)[2];
    }

    const Geometry& g_;
    const Measurement& m_;
    const std::vector<std::uint8_t>& link_;
    int step_;
    int radius_;
    double depth_sigma_;
    bool bilateral_;
    std::vector<double> weights_;
};

// link[i] for the pixel after i along the pass: both measured, neither flying, and their true
// points on one surface.
void same_surface_links(const Optics& optics, const Geometry& g, const Measurement& m, int step,
                        std::vector<std::uint8_t>* link) {
    // Multiplied by a range, this becomes a length: with fx = 2000 and a range of 1000 the gate is
    // 2.
    const double footprint = kSameSurface / optics.cameras.front().fx;
    link->assign(std::size_t(g.width) * g.height, 0);
    for_rows(g.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < g.width; ++u) {
                // The last column or row has no next pixel, so its link stays 0.
                if ((step == 1 && u + 1 >= g.width) || (step != 1 && v + 1 >= g.height)) continue;
                const std::size_t i = std::size_t(v) * g.width + u, j = i + step;
                if (!(m.range[i] == m.range[i]) || !(m.range[j] == m.range[j]) || m.flying[i] ||
                    m.flying[j]) {
                    continue;
                }
                const double* a = g.rays->at(i);
                const double* b = g.rays->at(j);
                const double ra = g.surfaces[i].range, rb = g.surfaces[j].range;
                const double dx = ra * a[0] - rb * b[0], dy = ra * a[1] - rb * b[1],
                             dz = ra * a[2] - rb * b[2];
                // The nearer of the two points sets the limit, which is the stricter choice at a
                // depth step.
                const double gate = footprint * std::min(ra, rb);
                (*link)[i] = dx * dx + dy * dy + dz * dz <= gate * gate;
            }
        }
    });
}

}  // namespace

void filter_noise(const Optics& optics, const Request3D& request, const Geometry& g,
                  Measurement* m) {
    const double sigma = smoothing_sigma(request);
    const Bilateral bilateral = bilateral_of(request);
    if (sigma <= 0.0 && bilateral.radius <= 0) return;

    std::vector<std::uint8_t> across, down;
    // The links rest on the true surfaces and on which pixels were measured. Neither changes while
    // the filters run, so one set serves both.
    same_surface_links(optics, g, *m, 1, &across);
    same_surface_links(optics, g, *m, g.width, &down);
    std::vector<double> work(m->noise.size());
    auto both_passes = [&](int radius, double space, double depth, bool is_bilateral) {
        // The row pass writes to the work buffer and the column pass writes back, so the noise is
        // again in the measurement when the next filter starts.
        Pass(g, *m, across, 1, radius, space, depth, is_bilateral).run(m->noise, &work);
        Pass(g, *m, down, g.width, radius, space, depth, is_bilateral).run(work, &m->noise);
    };
    if (bilateral.radius > 0) {
        both_passes(bilateral.radius, bilateral.space_sigma, bilateral.depth_sigma, true);
    }
    if (sigma > 0.0) {
        // The kernel is cut at 2.5 sigma: sigma 1 gives radius 3, and the largest sigma, 16, gives
        // exactly the limit of 40.
        both_passes(std::min(kMaxRadius, int(std::ceil(2.5 * sigma))), sigma, 0.0, false);
    }
    for (std::size_t i = 0; i < m->range.size(); ++i) {
        // Unmeasured pixels stay NaN.
        if (m->range[i] == m->range[i]) m->range[i] = g.surfaces[i].range + m->noise[i];
    }
}

}  // namespace camera
}  // namespace qobemu
