// The photometric model shared by the 2-D images and the fringe signal of 3-D captures.
//
// A pixel's linear signal in grey levels, for colour channel c:
//   s_c = exposure_ms * g * rho_c * response_c * balance_c * (A + E_c)
// with g = 10^(gain_dB / 20), rho the surface's reflectance, response = (0.9, 1.0, 1.1) for
// (red, green, blue), A the ambient light (1.0 times the scene's "ambient", which is 1 by default)
// and E_c the projector's irradiance in that channel:
//   E = brightness / 240 * P0 * cos(incidence) / (distance / d0)^2,   P0 = 24,
// d0 the near working distance, 0 in the projector's shadow and outside its image: with the
// default settings only a surface whiter than 0.9 facing the projector at the near end
// saturates the fringes.
// Fringes: the projector's part varies as (1 + 0.8 cos phase) / 2, so a pattern's mean is
// A + E/2, its peak A + 0.9 E and its amplitude (the modulation) 0.4 E. The sensor saturates at
// 255. Noise, in grey levels: shot noise (8 electrons per grey level at 0 dB, so variance
// s * g / 8), read noise 0.5 * g and converter noise 0.3. The output is 255 * (s/255)^(1/gamma),
// rounded and clipped to 0..255.
#pragma once

#include <algorithm>
#include <cmath>

namespace qobemu {
namespace camera {
namespace photometry {

constexpr double kAmbient = 1.0;    // A under a scene's default ambient light
constexpr double kProjector = 24.0;  // P0
constexpr double kFringeContrast = 0.8;
constexpr double kElectronsPerGrey = 8.0;
constexpr double kReadNoise = 0.5;
constexpr double kConverterNoise = 0.3;
constexpr double kFullScale = 255.0;
constexpr double kReadoutMs = 1.5;                // per image, added to its exposure
constexpr double kResponse[3] = {0.9, 1.0, 1.1};  // red, green, blue

inline double gain_factor(double gain_db) { return std::pow(10.0, gain_db / 20.0); }

// A in a scene whose ambient light has the given strength (World::ambient).
inline double ambient_light(double strength) { return kAmbient * strength; }

// The light a surface sends the camera under ambient light A and projector light P, given its
// reflectances of each (scene/material.h): one product where they are equal, a matte surface's,
// as the model computed it before surfaces had materials.
inline double reflected(double of_projector, double of_ambient, double A, double P) {
    return of_projector == of_ambient ? of_projector * (A + P) : of_ambient * A + of_projector * P;
}

// Variance (grey levels squared) of a pixel whose linear signal is `level`.
inline double noise_variance(double level, double gain) {
    return std::max(level, 0.0) * gain / kElectronsPerGrey + kReadNoise * kReadNoise * gain * gain +
           kConverterNoise * kConverterNoise;
}

// The gamma curve, and its slope (at most 16, where it starts vertically).
inline double encode(double level, double gamma) {
    const double s = std::clamp(level, 0.0, kFullScale);
    return gamma == 1.0 ? s : kFullScale * std::pow(s / kFullScale, 1.0 / gamma);
}
inline double encode_slope(double level, double gamma) {
    if (gamma == 1.0) return 1.0;
    const double s = std::clamp(level, 1e-9, kFullScale);
    return std::min(16.0, std::pow(s / kFullScale, 1.0 / gamma - 1.0) / gamma);
}

}  // namespace photometry
}  // namespace camera
}  // namespace qobemu
