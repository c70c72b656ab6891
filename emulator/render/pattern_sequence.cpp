#include "render/pattern_sequence.h"

#include <cmath>
#include <vector>

#include "render/photometry.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kLineSigma = 0.7;  // px

// Gray-code bits, most significant first, numbering stripes of the given width.
void add_gray_code(int bits, double stripe, PatternSequence* s) {
    for (int b = bits - 1; b >= 0; --b) {
        PatternInfo p;
        p.kind = PatternKind::kGray;
        p.period = stripe;
        p.bit = b;
        s->patterns.push_back(p);
    }
}

// N images of one pattern kind, shifted evenly through its period: a phase by 2 pi / N, a line
// by period / N.
void add_shifts(PatternKind kind, int steps, double period, PatternSequence* s) {
    for (int k = 0; k < steps; ++k) {
        PatternInfo p;
        p.kind = kind;
        p.period = period;
        p.shift = (kind == PatternKind::kPhase ? 2.0 * M_PI : period) * k / steps;
        s->patterns.push_back(p);
    }
}

PatternSequence gray_phase(int bits, int steps, double period) {
    PatternSequence s;
    s.decoding = Decoding::kGrayPhase;
    s.period = period;
    s.steps = steps;
    s.gray_bits = bits;
    add_gray_code(bits, period / 2.0, &s);
    add_shifts(PatternKind::kPhase, steps, period, &s);
    return s;
}

PatternSequence heterodyne(const std::vector<double>& periods, int steps) {
    PatternSequence s;
    s.decoding = Decoding::kHeterodyne;
    s.period = periods.front();
    s.steps = steps;
    s.periods = periods;
    for (const double period : periods) add_shifts(PatternKind::kPhase, steps, period, &s);
    return s;
}

PatternSequence line_sweep(int bits, int spacing, int steps) {
    PatternSequence s;
    s.decoding = Decoding::kLine;
    s.period = spacing;
    s.steps = steps;
    s.gray_bits = bits;
    add_gray_code(bits, spacing / 2.0, &s);
    add_shifts(PatternKind::kLine, steps, spacing, &s);
    return s;
}

// Periods whose beats with the first grow by `ratio` from one to the next: T1 * r, T1 * r^2, ...,
// so that each beat fixes the fringe order of the one below it.
std::vector<double> beating(double finest, double ratio, int count) {
    std::vector<double> periods{finest};
    double beat = finest;
    for (int k = 1; k < count; ++k) {
        beat *= ratio;
        periods.push_back(beat * finest / (beat - finest));  // beat(T1, Tk) = beat
    }
    return periods;
}

// Distance from x (in stripe units, x + 0.5 over the stripe width) to the nearest edge of Gray
// bit b, which toggles at the odd multiples of spacing = 2^b (inverse: 2^-b). Scaling by a power
// of two is exact, so the products round as the quotients q / 2^b and r / 2 would.
double edge_distance(double q, double spacing, double inverse) {
    const double r = q * inverse - 1.0;  // an edge at every even r
    const double m = r - 2.0 * std::floor(r * 0.5);
    return std::min(m, 2.0 - m) * spacing;
}

// The normal distribution function on [0, 8], tabulated at 1/256 and interpolated (to 1e-6):
// the soft edge of a Gray stripe, taken for every bit of every pixel.
const std::vector<double>& soft_edge_table() {
    static const std::vector<double> table = [] {
        std::vector<double> values(8 * 256 + 2);
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = normal_cdf(k / 256.0);
        return values;
    }();
    return table;
}

double soft_edge(const double* table, double t) {
    const double at = t * 256.0;
    const std::size_t k = static_cast<std::size_t>(at);
    const double f = at - double(k);
    return table[k] + f * (table[k + 1] - table[k]);
}

// The powers of two of Gray bit `bit` (edge_distance's spacing and inverse, and the blur beyond
// which the bit is grey), exact.
struct GrayScales {
    double spacing, inverse, grey_blur;
};
GrayScales gray_scales(const PatternInfo& p) {
    return {std::ldexp(1.0, p.bit), std::ldexp(1.0, -p.bit), std::ldexp(p.period, p.bit + 1)};
}

// A Gray-code pattern at stripe coordinate q (x + 0.5 over the stripe width), whose stripe's Gray
// code is `gray`: pattern_intensity's arithmetic without recomputing the stripe for each bit, and
// without the normal distribution far from an edge. table: soft_edge_table().
// Inlined into the loop over a sequence's bits: a call per bit costs as much as its arithmetic.
inline __attribute__((always_inline)) double gray_intensity(const PatternInfo& p,
                                                            const GrayScales& scales,
                                                            const double* table, double q,
                                                            std::uint32_t gray, double sigma) {
    const bool on = (gray >> p.bit) & 1u;
    if (!(sigma > 0.0)) return on ? 1.0 : 0.0;
    // Blurred wider than its edges lie apart, a bit's stripes keep under 0.5 % of their contrast
    // (a square wave of period 2D under a Gaussian of sigma D keeps exp(-pi^2 / 2) of its
    // fundamental): grey. Only a glossy reflection's wide spot blurs that much.
    if (sigma > scales.grey_blur) return 0.5;
    const double distance = edge_distance(q, scales.spacing, scales.inverse) * p.period;
    // Eight sigmas or more from the edge, whatever the quotient rounds to (8 sigma is exact):
    // the division only where it may fall short of 8.
    if (distance >= 8.0 * sigma) return on ? 1.0 : 0.0;
    const double t = distance / sigma;
    if (t >= 8.0) return on ? 1.0 : 0.0;
    const double inside = soft_edge(table, t);
    return on ? inside : 1.0 - inside;
}

// Fills the shift tables once the patterns are known.
PatternSequence finished(PatternSequence s) {
    for (const PatternInfo& p : s.patterns) {
        s.cos_shift.push_back(std::cos(p.shift));
        s.sin_shift.push_back(std::sin(p.shift));
        const GrayScales scales =
            p.kind == PatternKind::kGray ? gray_scales(p) : GrayScales{0.0, 0.0, 0.0};
        s.edge_spacing.push_back(scales.spacing);
        s.edge_inverse.push_back(scales.inverse);
        s.grey_blur.push_back(scales.grey_blur);
    }
    return s;
}

}  // namespace

void sequence_intensities(const PatternSequence& s, double x, double sigma, double* out) {
    double period = 0.0, c = 0.0, sn = 0.0, modulation = 0.0;
    double stripe = 0.0, q = 0.0;
    std::uint32_t gray = 0;
    const double* table = soft_edge_table().data();
    for (std::size_t k = 0; k < s.patterns.size(); ++k) {
        const PatternInfo& p = s.patterns[k];
        if (p.kind == PatternKind::kGray) {
            if (p.period != stripe) {
                stripe = p.period;
                q = (x + 0.5) / stripe;
                gray = gray_of(q <= 0.0 ? 0u : static_cast<std::uint32_t>(q));
            }
            const GrayScales scales{s.edge_spacing[k], s.edge_inverse[k], s.grey_blur[k]};
            out[k] = gray_intensity(p, scales, table, q, gray, sigma);
            continue;
        }
        if (p.kind != PatternKind::kPhase) {
            out[k] = pattern_intensity(p, x, sigma);
            continue;
        }
        if (p.period != period) {  // a new frequency: its angle and modulation once
            period = p.period;
            const double w = 2.0 * M_PI / period;
            modulation = photometry::kFringeContrast * std::exp(-0.5 * w * w * sigma * sigma);
            // Blurred flat (only a glossy reflection's wide spot does that): no angle to find.
            const bool flat = modulation < 1e-12;
            c = flat ? 0.0 : std::cos(w * (x + 0.5));
            sn = flat ? 0.0 : std::sin(w * (x + 0.5));
        }
        // cos(a - shift) = cos a cos shift + sin a sin shift
        out[k] = 0.5 * (1.0 + modulation * (c * s.cos_shift[k] + sn * s.sin_shift[k]));
    }
}

const char* pattern_kind_name(PatternKind kind) {
    switch (kind) {
        case PatternKind::kGray: return "gray";
        case PatternKind::kPhase: return "phase";
        case PatternKind::kLine: return "line";
        default: return "user";
    }
}

const PatternSequence& sequence_for(QOB::CaptureMode mode) {
    static const PatternSequence fast = finished(gray_phase(8, 4, 16.0));
    static const PatternSequence normal = finished(gray_phase(9, 12, 8.0));
    static const PatternSequence ultra = finished(gray_phase(10, 24, 6.0));
    static const PatternSequence robust = finished(heterodyne(beating(12.0, 5.55, 4), 5));
    static const PatternSequence anti = finished(heterodyne(beating(10.0, 4.0, 5), 6));
    static const PatternSequence line = finished(line_sweep(8, 28, 56));
    switch (mode) {
        case QOB::CaptureMode_Fast: return fast;
        case QOB::CaptureMode_Ultra: return ultra;
        case QOB::CaptureMode_Robust: return robust;
        case QOB::CaptureMode_AntiInterReflection: return anti;
        case QOB::CaptureMode_SwingLineScan:
        case QOB::CaptureMode_FixedLineScan: return line;
        default: return normal;
    }
}

double pattern_intensity(const PatternInfo& p, double x, double sigma) {
    switch (p.kind) {
        case PatternKind::kPhase: {
            const double w = 2.0 * M_PI / p.period;
            const double modulation = photometry::kFringeContrast * std::exp(-0.5 * w * w * sigma * sigma);
            return 0.5 * (1.0 + modulation * std::cos(w * (x + 0.5) - p.shift));
        }
        case PatternKind::kGray: {
            const double q = (x + 0.5) / p.period;
            return gray_intensity(p, gray_scales(p), soft_edge_table().data(), q,
                                  gray_of(q <= 0.0 ? 0u : static_cast<std::uint32_t>(q)), sigma);
        }
        case PatternKind::kLine: {
            const double offset = std::remainder(x - p.shift, p.period);
            const double s2 = kLineSigma * kLineSigma + sigma * sigma;
            return kLineSigma / std::sqrt(s2) * std::exp(-0.5 * offset * offset / s2);
        }
        default: return 0.0;
    }
}

}  // namespace camera
}  // namespace qobemu
