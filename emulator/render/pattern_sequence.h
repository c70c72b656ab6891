// What a 3-D capture projects under the "patterns" fidelity: each mode's sequence of projector
// images, and the intensity of each at a projector coordinate.
//
// Every built-in pattern varies along the projector's columns only (x, pixel centres at integer
// coordinates, pixel j spanning [j - 0.5, j + 0.5)). Intensities run from 0 (dark) to 1 (full).
//
//   mode                sequence                                          patterns
//   Fast                8 Gray-code bits, 4-step phase shift, period 16        12
//   Normal              9 Gray-code bits, 12-step phase shift, period 8        21
//   Ultra               10 Gray-code bits, 24-step phase shift, period 6       34
//   Robust              four frequencies of 5 steps each, the finest of period 12, the others
//                       beating with it at 12 x 5.55^k (k = 1, 2, 3; the last spans the
//                       projector), unwrapped beat by beat (heterodyne)        20
//   AntiInterReflection micro phase shifting: five frequencies of 6 steps each, the finest of
//                       period 10, the others beating with it at 10 x 4^k (k = 1 to 4: periods
//                       13.3 to 10.04 px), unwrapped beat by beat (heterodyne)  30
//   line scans          8 Gray-code bits for the line's index, then a line every 28 columns,
//                       swept by half a column per image                       64
//
// AntiInterReflection projects no pattern coarser than a fringe of 13.3 px. Light that reaches a
// surface by way of another one comes from a patch many fringes wide, so it adds nearly the same
// to every image of a frequency, which its phase does not see, however bright it is; projector
// defocus weakens all the frequencies alike. The fringe order comes from the phases' beats, so
// there is no coarse stripe for indirect light to flip. Its finest period (10 px, not Normal's 8)
// keeps its precision, over thirty phase images, that of Normal's twelve at period 8.
// Gray codes number stripes of half a period (half the line spacing), so that a stripe read one
// off at its edge still leaves the fringe order unambiguous; their threshold is the mean of the
// phase images (or of the line images). Phase patterns: (1 + 0.8 cos(2 pi (x + 0.5) / T - shift)) / 2,
// the fringe the analytic model describes. Line patterns: a Gaussian line of sigma 0.7 px.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

enum class PatternKind { kGray, kPhase, kLine, kUser };

const char* pattern_kind_name(PatternKind kind);

struct PatternInfo {
    PatternKind kind = PatternKind::kUser;
    double period = 0.0;   // phase: the fringe period; Gray: the stripe width (px); line: spacing
    double shift = 0.0;    // phase: radians; line: the line's offset (px)
    int bit = -1;          // Gray: which bit (0 the finest)
};

enum class Decoding { kGrayPhase, kHeterodyne, kLine };

struct PatternSequence {
    Decoding decoding = Decoding::kGrayPhase;
    std::vector<PatternInfo> patterns;
    double period = 0.0;            // the finest period (or the line spacing)
    int steps = 0;                  // phase images per frequency (or line images)
    int gray_bits = 0;
    std::vector<double> periods;    // heterodyne: the frequencies' periods, finest first
    // Precomputed for sequence_intensities: cos and sin of each phase pattern's shift; of each
    // Gray pattern 2^bit and 2^-bit (its edges' spacing in stripes) and the blur beyond which it
    // is grey (its period x 2^(bit + 1)).
    std::vector<double> cos_shift, sin_shift;
    std::vector<double> edge_spacing, edge_inverse, grey_blur;
};

// The sequence a capture mode projects (FixedLineScan like SwingLineScan).
const PatternSequence& sequence_for(QOB::CaptureMode mode);

// The projector's intensity of pattern p at column x, blurred by a Gaussian of sigma pixels
// (projector defocus): a sinusoid loses modulation, an edge softens.
double pattern_intensity(const PatternInfo& p, double x, double sigma);

// The standard normal distribution function.
inline double normal_cdf(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }

// pattern_intensity of every pattern of the sequence at once (out: one per pattern), sharing the
// work of patterns of one period: a capture's inner loop.
void sequence_intensities(const PatternSequence& sequence, double x, double sigma, double* out);

// The Gray code of a stripe and back.
inline std::uint32_t gray_of(std::uint32_t c) { return c ^ (c >> 1); }
inline std::uint32_t binary_of(std::uint32_t g) {
    for (std::uint32_t shift = 1; shift < 32; shift <<= 1) g ^= g >> shift;
    return g;
}

}  // namespace camera
}  // namespace qobemu
