#include "render/pattern_decode.h"

#include <algorithm>
#include <cmath>

namespace qobemu {
namespace camera {
namespace {

constexpr double kAgreement = 3.0 / 8.0;  // of a period
constexpr double kTwoPi = 2.0 * M_PI;

struct Phase {
    double theta = 0.0;  // wrapped, [0, 2 pi)
    double modulation = 0.0;
    double mean = 0.0;
};

// cos and sin of the N shifts 2 pi k / N, for N up to kMaxSteps.
constexpr int kMaxSteps = 64;
struct ShiftTable {
    double cos[kMaxSteps + 1][kMaxSteps];
    double sin[kMaxSteps + 1][kMaxSteps];
    ShiftTable() {
        for (int n = 1; n <= kMaxSteps; ++n) {
            for (int k = 0; k < n; ++k) {
                cos[n][k] = std::cos(kTwoPi * k / n);
                sin[n][k] = std::sin(kTwoPi * k / n);
            }
        }
    }
};
const ShiftTable& shifts() {
    static const ShiftTable table;
    return table;
}

Phase phase_of(const double* readings, int steps) {
    double c = 0.0, s = 0.0, sum = 0.0;
    const ShiftTable& table = shifts();
    for (int k = 0; k < steps; ++k) {
        c += readings[k] * table.cos[steps][k];
        s += readings[k] * table.sin[steps][k];
        sum += readings[k];
    }
    Phase out;
    out.theta = std::atan2(s, c);
    if (out.theta < 0.0) out.theta += kTwoPi;
    out.modulation = 2.0 / steps * std::hypot(c, s);
    out.mean = sum / steps;
    return out;
}

double wrap(double angle) {
    const double a = std::fmod(angle, kTwoPi);
    return a < 0.0 ? a + kTwoPi : a;
}

// The fine coordinate `fine` (known modulo period) nearest `coarse`; false when they disagree.
bool unwrap(double fine, double coarse, double period, double* out) {
    *out = fine + period * std::round((coarse - fine) / period);
    return std::abs(*out - coarse) <= kAgreement * period;
}

// The stripe a Gray code names, its bits read as given (most significant first).
template <class Bit>
double stripe_centre(int bits, double width, const Bit& bit) {
    std::uint32_t gray = 0;
    for (int b = 0; b < bits; ++b) gray = (gray << 1) | (bit(b) ? 1u : 0u);
    return (binary_of(gray) + 0.5) * width - 0.5;
}

Decoded gray_phase(const PatternSequence& s, const double* r) {
    const Phase p = phase_of(r + s.gray_bits, s.steps);
    Decoded out;
    out.modulation = p.modulation;
    out.mean = p.mean;
    const double coarse =
        stripe_centre(s.gray_bits, s.period / 2.0, [&](int b) { return r[b] > p.mean; });
    const double fine = p.theta / kTwoPi * s.period - 0.5;
    out.ok = unwrap(fine, coarse, s.period, &out.x);
    return out;
}

Decoded heterodyne(const PatternSequence& s, const double* r) {
    constexpr std::size_t kMaxFrequencies = 8;
    const std::size_t count = std::min(s.periods.size(), kMaxFrequencies);
    Phase p[kMaxFrequencies];
    Decoded out;
    for (std::size_t f = 0; f < count; ++f) {
        p[f] = phase_of(r + f * s.steps, s.steps);
        out.modulation += p[f].modulation / count;
        out.mean += p[f].mean / count;
    }
    // In units of x + 0.5, which the phases count from. The widest beat spans the projector.
    const double t1 = s.periods[0];
    const auto beat = [&](std::size_t k) { return t1 * s.periods[k] / (s.periods[k] - t1); };
    double at = wrap(p[0].theta - p[count - 1].theta) / kTwoPi * beat(count - 1);
    for (std::size_t k = count - 2; k >= 1; --k) {
        if (!unwrap(wrap(p[0].theta - p[k].theta) / kTwoPi * beat(k), at, beat(k), &at)) {
            return out;
        }
    }
    if (!unwrap(p[0].theta / kTwoPi * t1, at, t1, &at)) return out;
    // Every frequency's own phase at that order, weighted by its precision (1 / period^2).
    double sum = 0.0, weights = 0.0;
    for (std::size_t f = 0; f < count; ++f) {
        const double period = s.periods[f];
        double x;
        unwrap(p[f].theta / kTwoPi * period, at, period, &x);
        sum += x / (period * period);
        weights += 1.0 / (period * period);
    }
    out.x = sum / weights - 0.5;
    out.ok = true;
    return out;
}

Decoded line_sweep(const PatternSequence& s, const double* r) {
    const double* lines = r + s.gray_bits;
    const int n = s.steps;
    const double step = s.period / n;  // px the line moves per image
    const int near = static_cast<int>(std::ceil(2.5 / step));  // the line's width: +-2.5 px
    int peak = 0;
    for (int k = 1; k < n; ++k) {
        if (lines[k] > lines[peak]) peak = k;
    }
    double background = 0.0;
    int far = 0;
    for (int k = 0; k < n; ++k) {
        const int d = std::abs(k - peak);
        if (std::min(d, n - d) <= 2 * near) continue;
        background += lines[k];
        ++far;
    }
    background /= std::max(1, far);
    // The centroid of the line's readings above the background, around the brightest.
    double sum = 0.0, moment = 0.0;
    for (int d = -near; d <= near; ++d) {
        const double w = std::max(0.0, lines[(peak + d + n) % n] - background);
        sum += w;
        moment += d * w;
    }
    Decoded out;
    const double height = lines[peak] - background;
    if (!(sum > 0.0) || !(height > 0.0)) return out;
    out.modulation = 0.4 * height;
    out.mean = background + height / 2.0;
    const double coarse =
        stripe_centre(s.gray_bits, s.period / 2.0, [&](int bit) { return r[bit] > out.mean; });
    out.ok = unwrap((peak + moment / sum) * step, coarse, s.period, &out.x);
    return out;
}

}  // namespace

Decoded decode(const PatternSequence& sequence, const double* readings) {
    switch (sequence.decoding) {
        case Decoding::kHeterodyne: return heterodyne(sequence, readings);
        case Decoding::kLine: return line_sweep(sequence, readings);
        default: return gray_phase(sequence, readings);
    }
}

}  // namespace camera
}  // namespace qobemu
