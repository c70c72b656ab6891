// The light a camera pixel records for one projector pattern, under the "patterns" fidelity:
// the scene's answer to a projector image, before the sensor adds its noise.
//
// For each pixel the traced geometry gives the surface point; its projector coordinate (x, y)
// comes from projecting that point through the projector's lens. In channel c the pixel's linear
// signal is k_c * (A * a_c + E0 * p_c), with k_c = exposure * gain * response_c * balance_c, A the
// scene's ambient light (photometry.h), E0 = P0 * brightness / 240, a_c the surface's reflectance
// of ambient light and p_c = r_c * irradiance * P(x, y), P the pattern's intensity (0 to 1)
// there and r_c the surface's reflectance of the projector's light towards the camera (its
// albedo on a matte surface; scene/material.h).
//
// Blur, unless the device is ideal:
// - the projector's defocus: a Gaussian of sigma_p = sqrt(0.25^2 + (1.2 * |1 - d_f / d|)^2)
//   projector pixels at a distance d from the projector, in focus at the middle working distance
//   d_f (about 1 px at the X1's near end), applied to the pattern itself;
// - the camera's pixel area, lens and defocus: a Gaussian of sigma_c = sqrt(0.4^2 + (0.5 *
//   |1 - z_f / z|)^2) camera pixels (z_f the middle working distance), integrated over each
//   neighbour's pixel, mixes a pixel with its 8 neighbours where one of them sees another depth
//   (a step of more than 1% of the range): flying pixels. On a smooth surface the neighbours'
//   light is nearly the pixel's own, and it is left unmixed.
// Indirect light (pattern_indirect.h), unless the device is ideal: what reaches the pixel's surface
// by way of one other surface, an additive term per pattern per pixel; and what a glossy surface
// mirrors of other lit surfaces (pattern_glossy.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/geometry.h"
#include "render/optics.h"
#include "render/pattern_glossy.h"
#include "render/pattern_indirect.h"

namespace qobemu {
namespace camera {

// The projector's defocus (sigma, projector pixels) at distance_mm from it.
double projector_defocus(double focus_mm, double distance_mm);

class PatternLight {
public:
    // blur: false for an ideal device (no defocus, no mixing). indirect: the light of one bounce
    // that projected adds, null for none (an ideal device); it may be illuminated later, from own.
    // glossy: the light glossy surfaces mirror (pattern_glossy.h), null for none.
    PatternLight(const Optics& optics, const Geometry& geometry, double focus_mm, bool blur,
                 const PatternIndirect* indirect = nullptr, const GlossyLight* glossy = nullptr);

    int width() const { return width_; }
    int height() const { return height_; }
    // Whether the projector lights pixel i's surface (or, mixing, a neighbour's).
    bool lit(std::size_t i) const {
        return geometry_.surfaces[i].irradiance > 0.0f || points_[i].mix >= 0;
    }
    double column(std::size_t i) const { return points_[i].x; }
    double row(std::size_t i) const { return points_[i].y; }

    // a_c of pixel i (mixed as its light is).
    std::array<double, 3> ambient(std::size_t i) const;
    // p_c of pixel i for `count` patterns at once: intensities(x, y, sigma, values) gives the
    // patterns' intensities at projector coordinate (x, y) under a defocus of sigma px; out
    // receives one p_c per pattern. `values` is scratch of count doubles.
    template <class Intensities>
    void projected(std::size_t i, std::size_t count, const Intensities& intensities,
                   double* values, std::array<double, 3>* out) const {
        const Point& p = points_[i];
        if (p.mix < 0) {
            own(i, count, intensities, values, out);
        } else {
            for (std::size_t k = 0; k < count; ++k) out[k] = {0.0, 0.0, 0.0};
            const Weights& weights = mixes_[std::size_t(p.mix)];
            for (int n = 0; n < 9; ++n) {
                if (weights[n] == 0.0f) continue;
                const std::size_t j = neighbour(i, n);
                const Surface& s = geometry_.surfaces[j];
                if (!(s.irradiance > 0.0f)) continue;
                const Point& q = points_[j];
                intensities(q.x, q.y, q.sigma, values);
                for (std::size_t k = 0; k < count; ++k) {
                    const double e = weights[n] * s.irradiance * values[k];
                    for (int c = 0; c < 3; ++c) out[k][c] += e * s.direct[c];
                }
            }
        }
        if (indirect_) indirect_->add(i, count, out);
        if (glossy_) glossy_->add(i, count, intensities, values, out);
    }
    // The p_c of pixel i's own surface straight from the projector, as projected gives them:
    // no camera blur, no indirect light. own: what the camera records of it; emitted: what the
    // surface spreads to others (its diffuse part).
    template <class Intensities>
    void own(std::size_t i, std::size_t count, const Intensities& intensities, double* values,
             std::array<double, 3>* out) const {
        straight(i, geometry_.surfaces[i].direct, count, intensities, values, out);
    }
    template <class Intensities>
    void emitted(std::size_t i, std::size_t count, const Intensities& intensities,
                 double* values, std::array<double, 3>* out) const {
        straight(i, geometry_.surfaces[i].reflectance, count, intensities, values, out);
    }

private:
    template <class Intensities>
    void straight(std::size_t i, const float reflectance[3], std::size_t count,
                  const Intensities& intensities, double* values,
                  std::array<double, 3>* out) const {
        const Surface& s = geometry_.surfaces[i];
        if (!(s.irradiance > 0.0f)) {
            for (std::size_t k = 0; k < count; ++k) out[k] = {0.0, 0.0, 0.0};
            return;
        }
        const Point& p = points_[i];
        intensities(p.x, p.y, p.sigma, values);
        for (std::size_t k = 0; k < count; ++k) {
            const double e = s.irradiance * values[k];
            out[k] = {e * reflectance[0], e * reflectance[1], e * reflectance[2]};
        }
    }

    // No default values: the constructor writes every pixel's, on the capture's threads.
    struct Point {
        double x;      // projector coordinate
        float y;
        float sigma;   // projector defocus (px)
        std::int32_t mix;  // its camera blur's weights in mixes_, -1 when it does not mix
    };
    using Weights = std::array<float, 9>;  // the 3 x 3 neighbourhood, row by row
    std::size_t neighbour(std::size_t i, int k) const {
        return i + std::ptrdiff_t(k / 3 - 1) * width_ + (k % 3 - 1);
    }

    int width_ = 0, height_ = 0;
    const Geometry& geometry_;
    const PatternIndirect* indirect_;
    const GlossyLight* glossy_;
    std::vector<Point, Unfilled<Point>> points_;
    std::vector<Weights> mixes_;
};

// Gathers into `indirect` (null: none) what light's surfaces re-emit of `count` patterns in the
// colour channels c that channels[c] names: make_intensities() gives the patterns' intensities as
// projected takes them, one for each surface, so that intensities that keep scratch are never
// shared between threads.
template <class MakeIntensities>
void illuminate(PatternIndirect* indirect, const PatternLight& light, std::size_t count,
                const std::array<bool, 3>& channels, const MakeIntensities& make_intensities) {
    if (!indirect) return;
    indirect->illuminate(count, channels, [&](std::size_t i, std::array<double, 3>* out) {
        thread_local std::vector<double> values;
        values.resize(count);
        light.emitted(i, count, make_intensities(), values.data(), out);
    });
}

}  // namespace camera
}  // namespace qobemu
