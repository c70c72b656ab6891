/*
 * Turns the light of a pixel into camera readings for each exposure setting, with noise, gamma and
 * 8-bit rounding unless the sensor is ideal. The constructor precomputes per-exposure factors and
 * a table from grey value back to linear light; the other methods only read them. read and
 * read_all return linear means for decoding, value returns a grey value, and variance predicts the
 * noise of a linear reading. Noise is drawn by index rather than in sequence, so results do not
 * depend on the order of calls.
 */
#include "render/pattern_sensor.h"

#include <algorithm>
#include <cmath>

#include "render/exposure_values.h"
#include "render/photometry.h"

namespace qobemu {
namespace camera {

using namespace photometry;

PatternSensor::PatternSensor(const Request3D& request, bool ideal, double ambient_light)
    : ideal_(ideal), ambient_light_(ambient_light) {
    // White reads all three channels; a single projector colour reads just its own.
    bool lit[3] = {true, true, true};
    if (request.color != QOB::ProjectorColor_White) {
        lit[0] = request.color == QOB::ProjectorColor_Red;
        lit[1] = request.color == QOB::ProjectorColor_Green;
        lit[2] = request.color == QOB::ProjectorColor_Blue;
    }
    for (const bool l : lit) channels_ += l;
    gamma_ = usable_gamma(request.gamma);
    for (const ExposureValues& e : exposure_values(request)) {
        Setting s;
        s.gain = e.gain;
        s.projector = e.projector;
        s.scans = e.scans;
        int count = 0;
        for (int c = 0; c < 3; ++c) {
            const double balance = std::max(0.0, request.balance[c]);
            // A zero factor marks a channel to skip in read and value. s.lit lists the lit
            // channels packed from the front, so for blue alone lit[0] is 2.
            s.channel[c] = lit[c] ? e.time_ms * s.gain * kResponse[c] * balance : 0.0;
            if (lit[c]) s.lit[count++] = c;
        }
        // Noise variance is taken as a straight line in the level: its value at 0 is the read part
        // and its rise to level 1 the shot part. If these were 2 and 0.5, a level of 100 would
        // have a variance of 52.
        s.read_variance = noise_variance(0.0, s.gain);
        s.shot = noise_variance(1.0, s.gain) - s.read_variance;
        settings_.push_back(s);
    }
    // Undoes the gamma curve for each grey value; with gamma 2 and a full scale of 255, value 128
    // becomes about 64.25.
    for (int q = 0; q < 256; ++q) linear_[q] = kFullScale * std::pow(q / kFullScale, gamma_);
}

double PatternSensor::level(const Setting& e, int c, const std::array<double, 3>& ambient,
                            const std::array<double, 3>& projected) const {
    return e.channel[c] * (ambient_light_ * ambient[c] + e.projector * projected[c]);
}

// One channel's reading of one scan: linear when ideal, else the 8-bit value.
double PatternSensor::recorded(const PixelRandom& random, std::size_t index,
                               std::size_t exposure, int scan, int c, double level) const {
    // Clipping to full scale lets the caller detect saturation with the same r >= kFullScale test
    // as for grey values.
    if (ideal_) return std::min(level, kFullScale);
    const Setting& e = settings_[exposure];
    // Packs the indices into one draw number, unique while exposure is below 4, scan below 8 and c
    // below 4: index 2, exposure 1, scan 3, channel 2 gives ((2 * 4 + 1) * 8 + 3) * 4 + 2 = 302.
    // read_all repeats this formula twice, so all three must change together.
    const std::uint64_t draw = ((std::uint64_t(index) * 4 + exposure) * 8 + scan) * 4 + c;
    const double deviation = std::sqrt(std::max(level, 0.0) * e.shot + e.read_variance);
    const double noisy = level + deviation * random.gaussian(draw);
    return std::floor(encode(noisy, gamma_) + 0.5);  // encode() clips to 0..255
}

SensorReading PatternSensor::read(const PixelRandom& random, std::size_t index,
                                  std::size_t exposure, const std::array<double, 3>& ambient,
                                  const std::array<double, 3>& projected) const {
    const Setting& e = settings_[exposure];
    SensorReading out;
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        if (e.channel[c] == 0.0) continue;
        const double l = level(e, c, ambient, projected);
        for (int s = 0; s < e.scans; ++s) {
            const double r = recorded(random, index, exposure, s, c, l);
            // One clipped scan in one channel marks the whole reading.
            out.saturated = out.saturated || r >= kFullScale;
            // Each scan is made linear before summing, because a mean of gamma-encoded values is
            // not the mean of the light.
            sum += ideal_ ? r : linear_[static_cast<int>(r)];
        }
    }
    if (channels_ > 0) out.linear = sum / (channels_ * e.scans);
    return out;
}

// Reads all patterns at one exposure, with the pattern number as the draw index. It stops at the
// first saturated reading and returns false, leaving readings partly written, so the caller must
// then discard them.
bool PatternSensor::read_all(const PixelRandom& random, std::size_t count, std::size_t exposure,
                             const std::array<double, 3>& ambient,
                             const std::array<double, 3>* projected, double* readings) const {
    if (ideal_) {
        for (std::size_t k = 0; k < count; ++k) {
            const SensorReading r = read(random, k, exposure, ambient, projected[k]);
            if (r.saturated) return false;
            readings[k] = r.linear;
        }
        return true;
    }
    // The same draws and arithmetic as recorded(), unrolled for the common case. A recorded
    // value is floor(v + 0.5) of a v clipped to 0..255: the truncation of a positive number.
    const Setting& e = settings_[exposure];
    const double norm = 1.0 / (channels_ * e.scans);
    // With gamma 1 the encoding reduces to a clamp, which spares a call to encode per draw.
    const bool linear = gamma_ == 1.0;
    // Each lit channel's ambient part, the same for every pattern (readings may alias nothing
    // the loop reads, but the compiler cannot know it).
    double ambient_part[3] = {0.0, 0.0, 0.0};
    for (int n = 0; n < channels_; ++n) {
        ambient_part[n] = ambient_light_ * ambient[e.lit[n]];
    }
    if (channels_ == 1 && e.scans == 1 && linear) {
        // One channel and one scan: the sum of one reading, times a norm of 1.
        const int c = e.lit[0];
        const double channel = e.channel[c], projector = e.projector, ambient_c = ambient_part[0];
        const double shot = e.shot, read_variance = e.read_variance;
        for (std::size_t k = 0; k < count; ++k) {
            const double level = channel * (ambient_c + projector * projected[k][c]);
            const double deviation = std::sqrt(std::max(level, 0.0) * shot + read_variance);
            // The packing of recorded() with scan 0, whose term drops out.
            const std::uint64_t draw = ((std::uint64_t(k) * 4 + exposure) * 8) * 4 + c;
            const double noisy = level + deviation * random.gaussian(draw);
            const int q = static_cast<int>(std::clamp(noisy, 0.0, kFullScale) + 0.5);
            if (q >= 255) return false;
            readings[k] = linear_[q];
        }
        return true;
    }
    for (std::size_t k = 0; k < count; ++k) {
        double sum = 0.0;
        for (int n = 0; n < channels_; ++n) {
            const int c = e.lit[n];
            const double level = e.channel[c] * (ambient_part[n] + e.projector * projected[k][c]);
            const double deviation = std::sqrt(std::max(level, 0.0) * e.shot + e.read_variance);
            for (int s = 0; s < e.scans; ++s) {
                const std::uint64_t draw = ((std::uint64_t(k) * 4 + exposure) * 8 + s) * 4 + c;
                const double noisy = level + deviation * random.gaussian(draw);
                const int q = static_cast<int>(
                    (linear ? std::clamp(noisy, 0.0, kFullScale) : encode(noisy, gamma_)) + 0.5);
                // Tested before the value joins the sum, since a clipped scan would pull the mean
                // down unnoticed.
                if (q >= 255) return false;
                sum += linear_[q];
            }
        }
        readings[k] = sum * norm;
    }
    return true;
}

// The grey value of one scan, averaged over the channels as encoded values, unlike read, which
// averages linear light. Grey values 100, 101 and 104 average 101.67 and give 102.
std::uint8_t PatternSensor::value(const PixelRandom& random, std::size_t index,
                                  std::size_t exposure, int scan,
                                  const std::array<double, 3>& ambient,
                                  const std::array<double, 3>& projected) const {
    const Setting& e = settings_[exposure];
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        if (e.channel[c] == 0.0) continue;
        const double r = recorded(random, index, exposure, scan, c, level(e, c, ambient, projected));
        // An ideal reading is still linear and needs encoding here; a noisy one already is a grey
        // value.
        sum += ideal_ ? encode(r, gamma_) : r;
    }
    return static_cast<std::uint8_t>(channels_ > 0 ? std::floor(sum / channels_ + 0.5) : 0.0);
}

// The variance of one scan's linear reading, averaged over the lit channels; the caller accounts
// for the number of scans.
double PatternSensor::variance(double mean, std::size_t exposure) const {
    if (channels_ == 0) return 1.0;
    const Setting& e = settings_[exposure];
    const double slope = encode_slope(mean, gamma_);
    // Rounding to whole grey values adds a variance of 1/12, and dividing by the squared slope
    // carries it to linear light: a slope of 0.5 makes it 1/3. Averaging channels with independent
    // noise divides the sum by their number.
    return (noise_variance(mean, e.gain) + 1.0 / 12.0 / (slope * slope)) / channels_;
}

}  // namespace camera
}  // namespace qobemu
