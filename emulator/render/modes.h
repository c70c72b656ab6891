// How each capture mode measures: how many patterns it projects (its time) and how precisely it
// reads the projector's coordinate from them (its noise).
//
//   mode                patterns  phase images  period  SNR0  contrast  other
//   Fast                   12          4          16     12     1.0
//   Normal                 21         12           8     12     1.0
//   Ultra                  34         24           6     12     1.0
//   Robust                 20         14          12      6     0.5     decodes weak fringes
//   AntiInterReflection    30         12           8     12     1.0     rejects indirect light
//   SwingLineScan          64         11           5     12     1.0     a swept line
//   FixedLineScan          64         11           5     12     1.0     (two-camera devices)
//
// patterns: images per exposure and scan, those of the mode's sequence (pattern_sequence.h);
// phase images: the phase-shifted images that the fine phase is read from (Robust and the line
// sweep: the count whose phase would be as precise as what they read, as the "patterns" fidelity
// measures it: Robust's 20 images of four periods from 12 to 14.6 px, unwrapped by noisy beats;
// the line's fitted peak); period: of the finest fringes, in projector pixels; SNR0: the fringe
// signal-to-noise ratio at which confidence reaches 1 - 1/e; contrast: the factor on
// light_contrast_threshold.
#pragma once

#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

struct ModeModel {
    int patterns;
    int phase_images;
    double period_px;
    double snr0;
    double contrast_factor;
    bool rejects_indirect;
};

const ModeModel& mode_model(QOB::CaptureMode mode);

}  // namespace camera
}  // namespace qobemu
