/*
 * Looks up the fixed figures of a capture mode; the records are static, so the returned reference
 * stays valid for the whole run.
 */
#include "render/modes.h"

namespace qobemu {
namespace camera {

const ModeModel& mode_model(QOB::CaptureMode mode) {
    // Values follow ModeModel's field order; swapping the two leading ints would still compile.
    static const ModeModel fast{12, 4, 16.0, 12.0, 1.0, false};
    static const ModeModel normal{21, 12, 8.0, 12.0, 1.0, false};
    static const ModeModel ultra{34, 24, 6.0, 12.0, 1.0, false};
    static const ModeModel robust{20, 14, 12.0, 6.0, 0.5, false};
    static const ModeModel anti{30, 12, 8.0, 12.0, 1.0, true};
    static const ModeModel line{64, 11, 5.0, 12.0, 1.0, false};
    switch (mode) {
        case QOB::CaptureMode_Fast: return fast;
        case QOB::CaptureMode_Ultra: return ultra;
        case QOB::CaptureMode_Robust: return robust;
        case QOB::CaptureMode_AntiInterReflection: return anti;
        case QOB::CaptureMode_SwingLineScan:
        case QOB::CaptureMode_FixedLineScan: return line;
        // Modes not listed above measure as Normal.
        default: return normal;
    }
}

}  // namespace camera
}  // namespace qobemu
