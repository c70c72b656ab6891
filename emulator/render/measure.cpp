/*
 * Decides for each pixel whether the projector's fringes on it can be read, and with what error.
 * The request's exposures are first reduced to a list of settings for the whole capture; each
 * pixel then takes its best fringe from that list, and that fringe's signal-to-noise ratio sets
 * both its confidence and its range error. Rows run in parallel, sharing constant inputs and
 * writing to their own pixels only. The capture time is summed over the same exposure list.
 */
#include "render/measure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/exposure_values.h"
#include "render/noise.h"
#include "render/parallel.h"
#include "render/photometry.h"
#include "render/roi_rules.h"

namespace qobemu {
namespace camera {
namespace {

using namespace photometry;

constexpr double kIndirectLimit = 0.15;
constexpr double kFlyingStep = 0.04;  // of the range
constexpr double kFlyingChance = 0.35;

// The channels the projector's colour lights.
void projector_channels(QOB::ProjectorColor color, double weight[3]) {
    weight[0] = weight[1] = weight[2] = 0.0;
    switch (color) {
        case QOB::ProjectorColor_Red: weight[0] = 1.0; break;
        case QOB::ProjectorColor_Green: weight[1] = 1.0; break;
        case QOB::ProjectorColor_Blue: weight[2] = 1.0; break;
        // Other colour values light all three channels, so FringeModel then averages over 3
        // channels instead of 1.
        default: weight[0] = weight[1] = weight[2] = 1.0; break;
    }
}

struct Fringe {
    double snr = 0.0;       // of the phase, all phase images and scans together
    double contrast = 0.0;  // amplitude in output grey levels (after gamma)
    bool found = false;     // some exposure left the fringes unsaturated
};

// The constructor does the per-request work; best() only reads the settings, so threads can share
// one model.
class FringeModel {
public:
    // ambient: A, the scene's ambient light.
    FringeModel(const Request3D& request, const ModeModel& mode, double ambient)
        : ambient_(ambient) {
        double weight[3];
        projector_channels(request.color, weight);
        gamma_ = usable_gamma(request.gamma);
        for (const ExposureValues& e : exposure_values(request)) {
            Setting s;
            s.gain = e.gain;
            s.projector = e.projector;
            // For 12 phase images and 1 scan this is sqrt(6), about 2.45.
            s.averaging = std::sqrt(mode.phase_images * e.scans / 2.0);
            for (int c = 0; c < 3; ++c) {
                const double balance = std::max(0.0, request.balance[c]);
                // A zero or negative balance gives 0, which best() skips, yet channels_ still
                // counts that channel, so it lowers the average.
                s.channel[c] = weight[c] == 0.0 ? 0.0 : e.time_ms * s.gain * kResponse[c] * balance;
            }
            settings_.push_back(s);
        }
        for (const double w : weight) channels_ += w;
    }

    Fringe best(const Surface& s) const {
        Fringe out;
        for (const Setting& e : settings_) {
            const double projector = s.irradiance * e.projector;
            // The fringes swing around projector / 2 by kFringeContrast times that: the peak
            // decides saturation, the middle gives the mean level and the noise.
            const double peak = projector * (1.0 + kFringeContrast) / 2.0;
            double amplitude = 0.0, mean = 0.0, variance = 0.0;
            bool saturated = false;
            for (int c = 0; c < 3; ++c) {
                if (e.channel[c] == 0.0) continue;
                const double k = e.channel[c] * s.direct[c];
                const double k_ambient = e.channel[c] * s.ambient[c];
                // One saturated lit channel is enough to reject the whole exposure.
                saturated = saturated || reflected(k, k_ambient, ambient_, peak) >= kFullScale;
                const double level = reflected(k, k_ambient, ambient_, projector / 2.0);
                mean += level;
                amplitude += k * projector;
                variance += noise_variance(level, e.gain);
            }
            amplitude *= kFringeContrast / 2.0;
            if (saturated || !(amplitude > 0.0)) continue;
            // The variance of an average of independent channels falls with the square of their
            // number: three equal ones keep the amplitude a but turn v into 3v / 9 = v / 3.
            amplitude /= channels_, mean /= channels_, variance /= channels_ * channels_;
            const double slope = encode_slope(mean, gamma_);
            // Rounding to whole grey levels has variance 1/12 after the gamma curve; dividing by
            // the slope squared brings it back to linear units. A slope of 0.5 makes it 1/3.
            variance += 1.0 / 12.0 / (slope * slope);  // rounding of the encoded image
            const double snr = amplitude / std::sqrt(variance) * e.averaging;
            // On a tie the earlier exposure stays. The contrast returned belongs to this exposure,
            // even if another has a larger one.
            if (!out.found || snr > out.snr) {
                out.found = true;
                out.snr = snr;
                out.contrast = amplitude * slope;
            }
        }
        return out;
    }

private:
    struct Setting {
        double channel[3];  // exposure x gain x response x balance; 0 for channels not lit
        double gain;
        double projector;  // P0 x brightness / 240
        double averaging;  // sqrt(phase images x scans / 2)
    };
    std::vector<Setting> settings_;
    double ambient_;
    double channels_ = 0.0;
    double gamma_ = 1.0;
};

}  // namespace

double acquisition_ms(const Request3D& request) {
    const ModeModel& mode = mode_model(request.mode);
    double total = 0.0;
    for (const ExposureValues& e : exposure_values(request)) {
        // The readout is paid once per image, not once per exposure setting.
        total += mode.patterns * e.scans * (e.time_ms + kReadoutMs);
    }
    return total;
}

void measure(const Optics& optics, const World& world, const Request3D& request, const Geometry& g,
             const std::vector<float>* indirect, Measurement* out) {
    const std::size_t n = std::size_t(g.width) * g.height;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Every pixel is written below (first as invalid): no separate pass to clear the buffers.
    out->range.resize(n);
    out->noise.resize(n);
    out->sigma.resize(n);
    out->confidence.resize(n);
    out->flying.resize(n);

    const ModeModel& mode = mode_model(request.mode);
    const FringeModel fringes(request, mode, ambient_light(world.ambient));
    const double depth_factor = 1.0 / (optics.projector.fx * optics.baseline_mm);
    const double scale = 1.0 + world.scale_error;
    const double threshold = request.light_contrast_threshold * mode.contrast_factor;

    for_rows(g.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                const Surface& s = g.surfaces[i];
                // Results stay in locals until the last check passes, so each continue below
                // leaves the pixel with exactly these values.
                out->range[i] = nan;
                out->noise[i] = 0.0;
                out->sigma[i] = 0.0f;
                out->confidence[i] = 0.0;
                out->flying[i] = 0;
                if (!(s.irradiance > 0.0f) || !roi_contains(request.roi, u, v)) continue;
                const Fringe f = fringes.best(s);
                if (!f.found || f.contrast < threshold) continue;
                // Without indirect ratios q is 0, which neither drops a pixel nor lowers its
                // confidence.
                const double q = indirect ? (*indirect)[i] : 0.0;
                if (mode.rejects_indirect && q > kIndirectLimit) continue;

                // With snr 24 and snr0 12 this gives 1 - exp(-2) = 0.865; q = 0.1 in a mode that
                // rejects indirect light then divides it by 1.4, leaving 0.618.
                double confidence = 1.0 - std::exp(-f.snr / mode.snr0);
                if (mode.rejects_indirect) confidence /= 1.0 + 4.0 * q;
                const double ray_z = g.rays->at(i)[2];
                // Ranges run along the ray but the error formula needs depth, hence the product
                // with ray_z here and the division by it for sigma.
                const double z = s.range * ray_z;
                const double sigma_u = mode.period_px / f.snr / (2.0 * M_PI);
                const double sigma_z = z * z * sigma_u * depth_factor;
                const double sigma = sigma_z / ray_z;

                double noise = 0.0;
                bool flying = false;
                if (world.noise) {
                    // Draws 0, 1 and 2 serve the phase noise, the choice to fly and the mix.
                    // Reusing an index would repeat the same random word and tie two of them
                    // together.
                    const PixelRandom random(world.noise_key, i, Stream::kDepth);
                    noise = sigma * random.gaussian(0);
                    // A pixel on a depth step sees both surfaces and reports a depth between.
                    double step = 0.0;
                    const int du[4] = {1, -1, 0, 0}, dv[4] = {0, 0, 1, -1};
                    for (int k = 0; k < 4; ++k) {
                        const int uu = u + du[k], vv = v + dv[k];
                        if (uu < 0 || vv < 0 || uu >= g.width || vv >= g.height) continue;
                        const double other = g.surfaces[std::size_t(vv) * g.width + uu].range;
                        // Keeps the largest step by size but with its sign, so the mix moves the
                        // point towards that neighbour, nearer or farther.
                        if (std::abs(other - s.range) > std::abs(step)) step = other - s.range;
                    }
                    // At a range of 500 mm the step must exceed 20 mm; one of 100 mm then shifts
                    // the point by 30 to 70 mm.
                    if (std::abs(step) > kFlyingStep * s.range &&
                        random.uniform(1) < kFlyingChance) {
                        const double mix = 0.3 + 0.4 * random.uniform(2);
                        noise += mix * step;
                        confidence *= 0.5;
                        flying = true;
                    }
                }
                // Tested after the halving, so a flying pixel can be dropped here where a steady
                // one would pass.
                if (confidence < request.confidence_threshold) continue;
                const double range = s.range + noise;
                const double depth = scale * range * ray_z;
                // The scale error enters this depth test but not the stored range. The negated
                // form also rejects NaN, and both limits are inclusive.
                if (!(depth >= request.truncate_z_min && depth <= request.truncate_z_max) ||
                    !(range > 0.0)) {
                    continue;
                }
                out->range[i] = range;
                out->noise[i] = noise;
                // Fringe error alone, filled in even when noise is off; a flying pixel's shift is
                // in noise, not here.
                out->sigma[i] = static_cast<float>(sigma);
                out->confidence[i] = confidence;
                out->flying[i] = flying;
            }
        }
    });
}

}  // namespace camera
}  // namespace qobemu
