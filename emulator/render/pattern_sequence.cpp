#include "render/pattern_sequence.h"

#include <cmath>

#include "render/photometry.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kLineSigma = 1.25;  // px

void add_phase_shifts(double period, int steps, PatternSequence* s) {
    for (int k = 0; k < steps; ++k) {
        PatternInfo p;
        p.kind = PatternKind::kPhase;
        p.period = period;
        p.shift = 2.0 * M_PI * k / steps;
        s->patterns.push_back(p);
    }
}

PatternSequence gray_phase(int bits, int steps, double period) {
    PatternSequence s;
    s.decoding = Decoding::kGrayPhase;
    s.period = period;
    s.steps = steps;
    s.gray_bits = bits;
    for (int b = bits - 1; b >= 0; --b) {
        PatternInfo p;
        p.kind = PatternKind::kGray;
        p.period = period / 2.0;
        p.bit = b;
        s.patterns.push_back(p);
    }
    add_phase_shifts(period, steps, &s);
    return s;
}

PatternSequence heterodyne(const std::vector<double>& periods, int steps) {
    PatternSequence s;
    s.decoding = Decoding::kHeterodyne;
    s.period = periods.front();
    s.steps = steps;
    s.periods = periods;
    for (const double period : periods) add_phase_shifts(period, steps, &s);
    return s;
}

// The finest period, then one period per beat against it, longest beat first.
PatternSequence micro_phase(double finest, const std::vector<double>& beats, int steps) {
    PatternSequence s;
    s.decoding = Decoding::kMicroPhase;
    s.period = finest;
    s.steps = steps;
    s.periods = {finest};
    for (const double beat : beats) s.periods.push_back(finest * beat / (beat - finest));
    for (const double period : s.periods) add_phase_shifts(period, steps, &s);
    return s;
}

PatternSequence line_sweep(int bits, int spacing) {
    PatternSequence s;
    s.decoding = Decoding::kLine;
    s.period = spacing;
    s.steps = spacing;
    s.gray_bits = bits;
    for (int b = bits - 1; b >= 0; --b) {
        PatternInfo p;
        p.kind = PatternKind::kGray;
        p.period = spacing / 2.0;
        p.bit = b;
        s.patterns.push_back(p);
    }
    for (int k = 0; k < spacing; ++k) {
        PatternInfo p;
        p.kind = PatternKind::kLine;
        p.period = spacing;
        p.shift = k;
        s.patterns.push_back(p);
    }
    return s;
}

// Distance from x (in stripe units, x + 0.5 over the stripe width) to the nearest edge of Gray
// bit b, which toggles at the odd multiples of 2^b.
double edge_distance(double q, int b) {
    const double spacing = std::ldexp(1.0, b);
    const double r = q / spacing - 1.0;  // an edge at every even r
    const double m = r - 2.0 * std::floor(r / 2.0);
    return std::min(m, 2.0 - m) * spacing;
}

// Fills the shift tables once the patterns are known.
PatternSequence finished(PatternSequence s) {
    for (const PatternInfo& p : s.patterns) {
        s.cos_shift.push_back(std::cos(p.shift));
        s.sin_shift.push_back(std::sin(p.shift));
    }
    return s;
}

}  // namespace

void sequence_intensities(const PatternSequence& s, double x, double sigma, double* out) {
    double period = 0.0, c = 0.0, sn = 0.0, modulation = 0.0;
    for (std::size_t k = 0; k < s.patterns.size(); ++k) {
        const PatternInfo& p = s.patterns[k];
        if (p.kind != PatternKind::kPhase) {
            out[k] = pattern_intensity(p, x, sigma);
            continue;
        }
        if (p.period != period) {  // a new frequency: its angle and modulation once
            period = p.period;
            const double w = 2.0 * M_PI / period;
            c = std::cos(w * (x + 0.5));
            sn = std::sin(w * (x + 0.5));
            modulation = photometry::kFringeContrast * std::exp(-0.5 * w * w * sigma * sigma);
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
    static const PatternSequence robust = finished(heterodyne({12.0, 13.0, 2197.0 / 156.0}, 7));
    static const PatternSequence anti = finished(micro_phase(8.0, {2048.0, 512.0, 128.0, 32.0}, 6));
    static const PatternSequence line = finished(line_sweep(7, 32));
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
            const std::uint32_t code = q <= 0.0 ? 0u : static_cast<std::uint32_t>(q);
            const std::uint32_t gray = gray_of(code);
            const bool on = (gray >> p.bit) & 1u;
            const double t = edge_distance(q, p.bit) * p.period / sigma;
            if (!(sigma > 0.0) || t > 8.0) return on ? 1.0 : 0.0;
            return on ? normal_cdf(t) : normal_cdf(-t);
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
