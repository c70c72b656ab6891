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
    Phase p[3];
    for (int f = 0; f < 3; ++f) p[f] = phase_of(r + f * s.steps, s.steps);
    const double t1 = s.periods[0], t2 = s.periods[1], t3 = s.periods[2];
    const double t12 = t1 * t2 / (t2 - t1), t23 = t2 * t3 / (t3 - t2);
    const double t123 = t12 * t23 / (t23 - t12);
    const double phi12 = wrap(p[0].theta - p[1].theta), phi23 = wrap(p[1].theta - p[2].theta);
    const double phi123 = wrap(phi12 - phi23);
    Decoded out;
    out.modulation = p[0].modulation;
    out.mean = p[0].mean;
    // In units of x + 0.5, which the phases count from.
    const double coarse = phi123 / kTwoPi * t123;
    double middle, fine;
    out.ok = unwrap(phi12 / kTwoPi * t12, coarse, t12, &middle) &&
             unwrap(p[0].theta / kTwoPi * t1, middle, t1, &fine);
    out.x = fine - 0.5;
    return out;
}

Decoded micro_phase(const PatternSequence& s, const double* r) {
    constexpr std::size_t kMostFrequencies = 8;
    const std::size_t count = std::min(s.periods.size(), kMostFrequencies);
    Phase p[kMostFrequencies];
    Decoded out;
    for (std::size_t f = 0; f < count; ++f) {
        p[f] = phase_of(r + f * s.steps, s.steps);
        out.modulation += p[f].modulation / count;
        out.mean += p[f].mean / count;
    }
    // In units of x + 0.5, which the phases count from. The longest beat spans the projector.
    const double finest = s.periods[0];
    double at = 0.0;
    for (std::size_t f = 1; f < count; ++f) {
        const double beat = finest * s.periods[f] / (s.periods[f] - finest);
        const double reading = wrap(p[0].theta - p[f].theta) / kTwoPi * beat;
        if (f == 1) {
            at = reading;
        } else if (!unwrap(reading, at, beat, &at)) {
            return out;
        }
    }
    if (!unwrap(p[0].theta / kTwoPi * finest, at, finest, &at)) return out;
    // Every frequency reads the column once its fringe order is known; a finer fringe reads it
    // more precisely (weights 1 / period^2).
    double sum = 0.0, weights = 0.0;
    for (std::size_t f = 0; f < count; ++f) {
        double x;
        unwrap(p[f].theta / kTwoPi * s.periods[f], at, s.periods[f], &x);
        const double w = 1.0 / (s.periods[f] * s.periods[f]);
        sum += w * x;
        weights += w;
    }
    out.ok = true;
    out.x = sum / weights - 0.5;
    return out;
}

Decoded line_sweep(const PatternSequence& s, const double* r) {
    const double* lines = r + s.gray_bits;
    const int n = s.steps;
    int peak = 0;
    for (int k = 1; k < n; ++k) {
        if (lines[k] > lines[peak]) peak = k;
    }
    double background = 0.0;
    int far = 0;
    for (int k = 0; k < n; ++k) {
        const int d = std::abs(k - peak);
        if (std::min(d, n - d) < 4) continue;
        background += lines[k];
        ++far;
    }
    background /= std::max(1, far);
    const double a = lines[(peak + n - 1) % n] - background;
    const double b = lines[peak] - background;
    const double c = lines[(peak + 1) % n] - background;
    Decoded out;
    if (!(a > 0.0 && b > 0.0 && c > 0.0)) return out;
    const double la = std::log(a), lb = std::log(b), lc = std::log(c);
    const double curvature = la - 2.0 * lb + lc;  // -1 / s^2 for a Gaussian
    if (!(curvature < 0.0)) return out;
    const double offset = std::clamp((la - lc) / (2.0 * curvature), -0.5, 0.5);
    const double height = b * std::exp(-0.5 * offset * offset * curvature);
    out.modulation = 0.4 * height;
    out.mean = background + height / 2.0;
    const double coarse =
        stripe_centre(s.gray_bits, s.period / 2.0, [&](int bit) { return r[bit] > out.mean; });
    out.ok = unwrap(peak + offset, coarse, s.period, &out.x);
    return out;
}

}  // namespace

Decoded decode(const PatternSequence& sequence, const double* readings) {
    switch (sequence.decoding) {
        case Decoding::kHeterodyne: return heterodyne(sequence, readings);
        case Decoding::kMicroPhase: return micro_phase(sequence, readings);
        case Decoding::kLine: return line_sweep(sequence, readings);
        default: return gray_phase(sequence, readings);
    }
}

}  // namespace camera
}  // namespace qobemu
