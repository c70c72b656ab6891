// The camera's sensor under the "patterns" fidelity: one recorded value per pattern, from the
// light of pattern_light.h, with the photometry of the analytic model (photometry.h): exposure,
// gain, white balance, shot, read and converter noise, saturation at 255, the gamma curve and
// 8-bit quantisation. Only the channels the projector's colour lights carry the pattern; the
// pattern image is their mean (White: all three).
//
// Noise is drawn per (capture's key, camera, pixel, pattern, exposure, scan, channel), so each
// pattern image repeats bit for bit however it is asked for. An ideal sensor (a scene without
// noise) adds no noise and does not quantise: it records the linear signal, clipped at 255.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/noise.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

struct SensorReading {
    double linear = 0.0;     // the lit channels' mean, back through the gamma curve, scans averaged
    bool saturated = false;  // some channel of some scan clipped at 255
};

// The key of camera c's pattern noise in a capture whose noise key is capture_key (for c > 0,
// the key of that camera's own world, stereo.h's world_of): each sensor its own noise.
inline std::uint64_t pattern_noise_key(std::uint64_t capture_key, std::size_t c) {
    return c == 0 ? capture_key : mix64(capture_key ^ c);
}

class PatternSensor {
public:
    // ambient_light: A, the scene's ambient light (photometry.h's ambient_light).
    PatternSensor(const Request3D& request, bool ideal, double ambient_light);

    std::size_t exposures() const { return settings_.size(); }
    int scans(std::size_t exposure) const { return settings_[exposure].scans; }
    double gain(std::size_t exposure) const { return settings_[exposure].gain; }
    double gamma() const { return gamma_; }
    int channels() const { return channels_; }
    // Per colour channel, whether it carries the pattern (the only channels read).
    std::array<bool, 3> channels_read() const {
        std::array<bool, 3> out{false, false, false};
        const Setting& first = settings_.front();
        for (int k = 0; k < channels_; ++k) out[first.lit[k]] = true;
        return out;
    }

    // What pixel i records of pattern `index` under an exposure: ambient and projected are
    // pattern_light.h's a_c and p_c. random: the pixel's draws for this capture and camera.
    SensorReading read(const PixelRandom& random, std::size_t index, std::size_t exposure,
                       const std::array<double, 3>& ambient,
                       const std::array<double, 3>& projected) const;
    // read() for patterns [0, count) at once, into readings; false as soon as one saturates (the
    // readings are then incomplete): a capture's inner loop.
    bool read_all(const PixelRandom& random, std::size_t count, std::size_t exposure,
                  const std::array<double, 3>& ambient, const std::array<double, 3>* projected,
                  double* readings) const;
    // The 8-bit pattern image value of one scan (the lit channels' mean of the encoded values).
    std::uint8_t value(const PixelRandom& random, std::size_t index, std::size_t exposure,
                       int scan, const std::array<double, 3>& ambient,
                       const std::array<double, 3>& projected) const;

    // Variance of a linear reading of mean level `mean` (grey levels squared, one scan):
    // noise and quantisation, as the analytic model counts them.
    double variance(double mean, std::size_t exposure) const;

private:
    struct Setting {
        double channel[3];  // exposure x gain x response x balance; 0 for channels not lit
        double gain;
        double projector;   // P0 x brightness / 240
        int scans;
        int lit[3];         // the lit channels, `channels_` of them
        double read_variance;  // read and converter noise (grey levels squared)
        double shot;           // shot noise variance per grey level
    };
    double level(const Setting& e, int c, const std::array<double, 3>& ambient,
                 const std::array<double, 3>& projected) const;
    double recorded(const PixelRandom& random, std::size_t index, std::size_t exposure, int scan,
                    int c, double level) const;

    std::vector<Setting> settings_;
    int channels_ = 0;
    double gamma_ = 1.0;
    bool ideal_ = false;
    double ambient_light_;
    std::array<double, 256> linear_{};  // an 8-bit value back through the gamma curve
};

}  // namespace camera
}  // namespace qobemu
