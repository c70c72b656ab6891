/*
 * Simulates a structured-light measurement pixel by pixel, from pattern light to sensor readings
 * to a projector column to a range with its confidence and expected noise. measure_patterns drives
 * it: with one camera, decode_columns fills a ColumnMap, column_range cuts each camera ray at the
 * decoded column, and RangeRecorder applies the thresholds and writes the result. Several cameras
 * go to measure_stereo instead. NaN marks a missing column or range throughout, so comparisons are
 * written to fail on it. The row loops run in parallel and write only their own pixels' entries.
 */
#include "render/pattern_measure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "render/modes.h"
#include "render/noise.h"
#include "render/parallel.h"
#include "render/pattern_decode.h"
#include "render/pattern_indirect.h"
#include "render/pattern_light.h"
#include "render/pattern_sensor.h"
#include "render/pattern_stereo.h"
#include "render/photometry.h"
#include "render/roi_rules.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kGrossError = 6.0;  // sigmas: a point this far off is not filtered with others
constexpr int kMaxPatterns = 128;

// The usable exposure with the highest signal-to-noise ratio so far; the other fields mean nothing
// until found is set.
struct Best {
    bool found = false;
    double x = 0.0;
    double snr = 0.0;
    double contrast = 0.0;
};

}  // namespace

// Solves u(t) = x for the distance t along the ray, where u is the distorted projector column of
// origin + t * d. The slope du/dt comes from the quotient rule on q.x / q.z and q.y / q.z, chained
// through the lens jacobian.
double column_range(const Optics& optics, const double ray[3], double x, double guess) {
    const Eigen::Vector3d d =
        optics.ref_to_projector.R * Eigen::Vector3d(ray[0], ray[1], ray[2]);
    const Eigen::Vector3d& origin = optics.ref_to_projector.t;
    const geometry::Lens& lens = optics.projector;
    double t = guess;
    for (int iteration = 0; iteration < 20; ++iteration) {
        const Eigen::Vector3d q = origin + t * d;
        // Also catches a NaN guess or a NaN from the previous step, and guarantees the positive t
        // that the clamp's bounds need.
        if (!(q.z() > 0.0) || !(t > 0.0)) return std::numeric_limits<double>::quiet_NaN();
        const Eigen::Vector2d xy(q.x() / q.z(), q.y() / q.z());
        const double u = lens.fx * lens.distort(xy).x() + lens.cx;
        const Eigen::Vector2d dxy((d.x() * q.z() - q.x() * d.z()) / (q.z() * q.z()),
                                  (d.y() * q.z() - q.y() * d.z()) / (q.z() * q.z()));
        const double du = lens.fx * lens.jacobian(xy).row(0).dot(dxy);
        if (!(du != 0.0)) break;
        const double step = (u - x) / du;
        // A step may change t by at most half, so t stays positive: from t = 400, a step of 300 is
        // cut to 200 and t becomes 200.
        t -= std::clamp(step, -0.5 * t, 0.5 * t);
        // Tests the unclamped step, so a step that was cut short cannot pass for convergence.
        if (std::abs(step) <= 1e-12 * t) return t;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

void decode_columns(const Optics& optics, const World& world, const Request3D& request,
                    const Geometry& g, std::size_t camera, ColumnMap* out) {
    const std::size_t n = std::size_t(g.width) * g.height;
    out->width = g.width;
    out->height = g.height;
    out->column.resize(n);
    out->snr.resize(n);

    const ModeModel& mode = mode_model(request.mode);
    const PatternSequence& sequence = sequence_for(request.mode);
    // The scratch arrays in the row loop hold kMaxPatterns entries, so the count must not exceed
    // that.
    const std::size_t patterns = std::min<std::size_t>(sequence.patterns.size(), kMaxPatterns);
    const bool ideal = !world.noise;
    const auto intensities = [&](double x, double, double sigma, double* values) {
        sequence_intensities(sequence, x, sigma, values);
    };
    const PatternSensor sensor(request, ideal, photometry::ambient_light(world.ambient));
    // light keeps raw pointers to indirect and glossy, so both are declared before it and
    // destroyed after it.
    std::unique_ptr<PatternIndirect> indirect;
    if (!ideal) indirect = std::make_unique<PatternIndirect>(optics, world, g);
    const auto glossy = ideal ? nullptr : glossy_light(optics, world, g, optics.focus_mm);
    const PatternLight light(optics, g, optics.focus_mm, !ideal, indirect.get(), glossy.get());
    // Must run after light exists, since it reads light.emitted, and before the row loop, where
    // light.projected adds the gathered bounce light.
    illuminate(indirect.get(), light, patterns, sensor.channels_read(),
               [&] { return intensities; });
    const double threshold = request.light_contrast_threshold * mode.contrast_factor;
    const std::uint64_t key = pattern_noise_key(world.noise_key, camera);

    for_rows(g.height, [&](int first, int end) {
        std::array<double, 3> projected[kMaxPatterns];
        double readings[kMaxPatterns];
        double values[kMaxPatterns];
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                // Set before any continue, so that a skipped or undecodable pixel holds no value
                // from an earlier use of the map.
                out->column[i] = std::numeric_limits<double>::quiet_NaN();
                out->snr[i] = 0.0f;
                if (!(g.surfaces[i].range == g.surfaces[i].range) || !light.lit(i) ||
                    !roi_contains(request.roi, u, v)) {
                    continue;
                }
                const std::array<double, 3> ambient = light.ambient(i);
                // The light does not depend on the exposure, so it is computed once and read by
                // the sensor at each exposure below.
                light.projected(i, patterns, intensities, values, projected);
                const PixelRandom random(key, i, Stream::kPatterns);
                Best best;
                for (std::size_t e = 0; e < sensor.exposures(); ++e) {
                    if (!sensor.read_all(random, patterns, e, ambient, projected, readings)) {
                        continue;  // saturated
                    }
                    const Decoded d = decode(sequence, readings);
                    if (!d.ok || !(d.modulation > 0.0)) continue;
                    // The modulation is in linear light; the slope of the gamma curve at the mean
                    // turns it into recorded grey values, the scale of the threshold.
                    const double contrast =
                        d.modulation * photometry::encode_slope(d.mean, sensor.gamma());
                    if (contrast < threshold) continue;
                    // variance covers one scan of one image, so the averaging gain is applied
                    // here: 4 phase images and 2 scans give sqrt(4 * 2 / 2) = 2. On equal ratios
                    // the earlier exposure stays.
                    const double snr = d.modulation / std::sqrt(sensor.variance(d.mean, e)) *
                                       std::sqrt(mode.phase_images * sensor.scans(e) / 2.0);
                    if (!best.found || snr > best.snr) best = Best{true, d.x, snr, contrast};
                }
                if (!best.found) continue;
                out->column[i] = best.x;
                out->snr[i] = static_cast<float>(best.snr);
            }
        }
    });
}

RangeRecorder::RangeRecorder(const Optics& optics, const World& world, const Request3D& request,
                             const Geometry& g, Measurement* out)
    : request_(request),
      geometry_(g),
      out_(out),
      period_(mode_model(request.mode).period_px),
      snr0_(mode_model(request.mode).snr0),
      depth_factor_(1.0 / (optics.projector.fx * optics.baseline_mm)),
      scale_(1.0 + world.scale_error) {
    const std::size_t n = std::size_t(g.width) * g.height;
    out->range.resize(n);
    out->noise.resize(n);
    out->sigma.resize(n);
    out->confidence.resize(n);
    out->flying.resize(n);
}

void RangeRecorder::clear(std::size_t i) const {
    out_->range[i] = std::numeric_limits<double>::quiet_NaN();
    out_->noise[i] = 0.0;
    out_->sigma[i] = 0.0f;
    out_->confidence[i] = 0.0;
    out_->flying[i] = 0;
}

// Each early return leaves the pixel's entries unwritten, so clear must have run first. The first
// test also rejects the NaN of a failed column_range.
void RangeRecorder::record(std::size_t i, double range, double snr) const {
    if (!(range > 0.0)) return;
    // An SNR equal to snr0_ gives 1 - 1/e, about 0.63.
    const double confidence = 1.0 - std::exp(-snr / snr0_);
    if (confidence < request_.confidence_threshold) return;
    const double* ray = geometry_.rays->at(i);
    // Truncation sees the depth with the world's scale error applied, while the range stored below
    // is without it.
    const double depth = scale_ * range * ray[2];
    if (!(depth >= request_.truncate_z_min && depth <= request_.truncate_z_max)) return;
    const double z = range * ray[2];
    // With a period of 16 px and an SNR of 50, sigma_u is about 0.051 px; at z = 500 mm, a focal
    // length of 2000 px and a baseline of 100 mm, sigma is about 0.064 mm on the axis. Dividing by
    // ray[2] turns a depth error into one along the ray.
    const double sigma_u = period_ / snr / (2.0 * M_PI);
    const double sigma = z * z * sigma_u * depth_factor_ / ray[2];
    const double truth = geometry_.surfaces[i].range;
    out_->range[i] = range;
    out_->noise[i] = range - truth;
    out_->sigma[i] = static_cast<float>(sigma);
    out_->confidence[i] = confidence;
    out_->flying[i] = std::abs(range - truth) > kGrossError * sigma;
}

void measure_patterns(const Optics& optics, const World& world, const Request3D& request,
                      const Geometry& g, Measurement* out) {
    if (optics.cameras.size() > 1) {
        measure_stereo(optics, world, request, g, out);
        return;
    }
    ColumnMap columns;
    decode_columns(optics, world, request, g, 0, &columns);
    const RangeRecorder recorder(optics, world, request, g, out);
    for_rows(g.height, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * g.width; i < std::size_t(end) * g.width; ++i) {
            recorder.clear(i);
            const double x = columns.column[i];
            if (!(x == x)) continue;
            // The traced range is the starting guess, so a correctly decoded column begins next to
            // its solution; a wrong one has to move away from it.
            recorder.record(i, column_range(optics, g.rays->at(i), x, g.surfaces[i].range),
                            columns.snr[i]);
        }
    });
}

}  // namespace camera
}  // namespace qobemu
