// Decoding a pixel's readings of a pattern sequence (pattern_sequence.h) into its projector
// column.
//
// - Gray code and phase shift: the wrapped phase theta = atan2(sum I_k sin d_k, sum I_k cos d_k)
//   of the N shifts d_k, the modulation B = 2/N |sum I_k e^(i d_k)|, their mean as the Gray code's
//   threshold. The Gray code names a half-period stripe; the phase is unwrapped to the period
//   nearest that stripe's centre.
// - Heterodyne (Robust, and AntiInterReflection's micro phase shifting): each frequency's phase
//   less the finest's is a beat; the widest spans the projector, and each fixes the fringe order
//   of the next narrower one, down to the finest; the column is the precision-weighted mean of
//   every frequency's unwrapped reading.
// - Line sweep: a Gaussian fitted (weighted least squares on the logarithms, exact for a
//   noise-free line) to the readings above the background (the mean of the images more than
//   5 px of sweep away) within 2.5 px of sweep around the brightest; the Gray code, read against
//   half the line's height above the background, names the line.
// A decoding fails when the coarse and the fine reading disagree by more than 3/8 of a period
// (read right they agree to within a quarter): a fringe order that cannot be trusted is a hole.
#pragma once

#include "render/pattern_sequence.h"

namespace qobemu {
namespace camera {

struct Decoded {
    bool ok = false;
    double x = 0.0;           // projector column
    double modulation = 0.0;  // fringe amplitude (linear grey levels); a line: 0.4 x its height
    double mean = 0.0;        // the readings' mean level where the fringe is measured
};

// readings: one per pattern of the sequence, in its order.
Decoded decode(const PatternSequence& sequence, const double* readings);

}  // namespace camera
}  // namespace qobemu
