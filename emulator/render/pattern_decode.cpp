#include "render/pattern_decode.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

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
    // A Gaussian through the line's readings above the background, around the brightest: a
    // parabola fitted to their logarithms, each weighted by its reading squared (the logarithm's
    // noise falls as the reading grows), which is exact for a noise-free line.
    Decoded out;
    const double height = lines[peak] - background;
    if (!(height > 0.0)) return out;
    double m[3][3] = {}, b[3] = {};
    for (int d = -near; d <= near; ++d) {
        const double w = lines[(peak + d + n) % n] - background;
        if (!(w > 0.05 * height)) continue;
        const double weight = w * w, y = std::log(w), x[3] = {1.0, double(d), double(d) * d};
        for (int i = 0; i < 3; ++i) {
            b[i] += weight * x[i] * y;
            for (int j = 0; j < 3; ++j) m[i][j] += weight * x[i] * x[j];
        }
    }
    const Eigen::Vector3d fit = Eigen::Matrix3d(&m[0][0]).fullPivLu().solve(Eigen::Vector3d(b));
    if (!(fit[2] < 0.0)) return out;
    const double offset = std::clamp(-fit[1] / (2.0 * fit[2]), double(-near), double(near));
    out.modulation = 0.4 * height;
    out.mean = background + height / 2.0;
    const double coarse =
        stripe_centre(s.gray_bits, s.period / 2.0, [&](int bit) { return r[bit] > out.mean; });
    out.ok = unwrap((peak + offset) * step, coarse, s.period, &out.x);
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
