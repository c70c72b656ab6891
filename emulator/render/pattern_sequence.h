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
//   Robust              three frequencies (periods 12, 13, 2197/156) of 7 steps each,
//                       unwrapped by their beats (heterodyne)                  21
//   AntiInterReflection micro phase shifting: four frequencies in a narrow band (periods 8,
//                       8 x 2048/2040, 8 x 320/312, 8 x 50/42: 8 to 9.52) of 7 steps each,
//                       unwrapped by their beats against the finest (2048, 320, 50)  28
//   line scans          7 Gray-code bits for the line's index, then a line every 32 columns,
//                       swept by one column per image                          39
//
// AntiInterReflection projects no pattern coarser than a fringe of 9.5 px: light that reaches a
// surface by way of another one averages over many fringes of every image alike and adds the same
// constant to all of them, which no phase sees, however bright it is; projector defocus weakens
// them all alike too. The fringe order comes from the phases' differences, so there are no
// binary edges for blur and noise to misread.
// Gray codes number stripes of half a period (half the line spacing), so that a stripe read one
// off at its edge still leaves the fringe order unambiguous; their threshold is the mean of the
// phase images (or of the line images). Phase patterns: (1 + 0.8 cos(2 pi (x + 0.5) / T - shift)) / 2,
// the fringe the analytic model describes. Line patterns: a Gaussian line of sigma 1.25 px.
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

enum class Decoding { kGrayPhase, kHeterodyne, kMicroPhase, kLine };

struct PatternSequence {
    Decoding decoding = Decoding::kGrayPhase;
    std::vector<PatternInfo> patterns;
    double period = 0.0;            // the finest period (or the line spacing)
    int steps = 0;                  // phase images per frequency (or line images)
    int gray_bits = 0;
    // Heterodyne and micro phase shifting: the frequencies' periods, finest first (micro phase
    // shifting: then by decreasing beat against the finest).
    std::vector<double> periods;
    // Precomputed for sequence_intensities: cos and sin of each phase pattern's shift.
    std::vector<double> cos_shift, sin_shift;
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
