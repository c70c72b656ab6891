// The per-pixel measurement of a 3-D capture: which pixels yield a point, with what confidence,
// and (with noise) how far along its ray the measured point lies from the true surface.
//
// A pixel yields a point when it sees a surface that the projector lights, when at least one
// exposure leaves its fringes unsaturated (HDR: the unsaturated exposure with the best fringe
// signal-to-noise ratio is used, pixel by pixel), when the fringe amplitude after the gamma curve
// reaches light_contrast_threshold (times the mode's contrast factor), when it lies in the ROI,
// when its confidence reaches confidence_threshold and its reported depth lies within the
// truncation range; AntiInterReflection also drops pixels whose indirect ratio exceeds 0.15.
//
// Fringe SNR = amplitude / noise * sqrt(phase images * scans / 2); the phase error is 1 / SNR
// radians, the projector coordinate error sigma_u = period * phase error / (2 pi) pixels, and
//   sigma_z = z^2 * sigma_u / (f_projector * baseline)
// along the pixel's ray (so the point stays on its pixel). Confidence is 1 - exp(-SNR / SNR0),
// divided by (1 + 4 q) in AntiInterReflection (q: the indirect ratio, interreflection.h) and
// halved on flying pixels.
// With noise, a pixel next to a depth step of more than 4% of its range mixes the two depths
// (a flying pixel) with probability 0.35, at 30% to 70% of the step.
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry.h"
#include "render/modes.h"

namespace qobemu {
namespace camera {

struct Measurement {
    std::vector<double> range;         // measured, along the pixel's ray; NaN where invalid
    std::vector<double> noise;         // measured minus true range (0 without noise)
    std::vector<float> sigma;          // expected noise along the ray (mm)
    std::vector<double> confidence;    // 0 where invalid
    std::vector<std::uint8_t> flying;  // 1 where the range mixes two surfaces
};

void measure(const Optics& optics, const World& world, const Request3D& request,
             const Geometry& geometry, const std::vector<float>* indirect, Measurement* out);

// How long a real device projects and exposes for this request (ms).
double acquisition_ms(const Request3D& request);

}  // namespace camera
}  // namespace qobemu
