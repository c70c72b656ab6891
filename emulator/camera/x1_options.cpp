/*
 * Turns an X1 capture record into a verdict and into the 3-D request for the pipeline. The check
 * runs the common tests first and adds the X1's own on the same Checker, whose verdict is the
 * result. The request likewise starts from the common one and adds the truncation range and a
 * projector colour chosen from the device profile.
 */
#include "camera/x1_options.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "camera/options_common.h"
#include "core/errors.h"

namespace qobemu {
namespace camera {
Verdict check_options(const QOB::X1::CaptureOptions& o, const devices::DeviceProfile& profile,
                      const CameraLimits& limits) {
    Checker c;
    check_common_options(o, profile, limits, &c);
    c.range("filter_range", o.filter_range, 0, 255);
    c.range("phase_filter_range", o.phase_filter_range, 0, 255);
    // Must precede the order test: a NaN compares false with every number, so truncate_z_min >
    // truncate_z_max would let it through.
    if (!c.failed() && !(std::isfinite(o.truncate_z_min) && std::isfinite(o.truncate_z_max))) {
        c.refuse(kOutOfRange, "truncate_z_min and truncate_z_max must be finite numbers");
    }
    if (!c.failed() && o.truncate_z_min > o.truncate_z_max) {
        c.refuse(kOutOfRange, "truncate_z_min " + number_text(o.truncate_z_min) +
                                  " is above truncate_z_max " + number_text(o.truncate_z_max));
    }
    check_capture_roi(o.roi, &c);
    return c.verdict();
}

Request3D request_3d(const QOB::X1::CaptureOptions& o, const devices::DeviceProfile& profile) {
    Request3D r = common_request_3d(o);
    r.truncate_z_min = o.truncate_z_min;
    r.truncate_z_max = o.truncate_z_max;
    // The X1 record names no colour: blue where the projector has it, else white.
    r.color = (profile.colors & QOB::ProjectorColor_Blue) ? QOB::ProjectorColor_Blue
                                                          : QOB::ProjectorColor_White;
    return r;
}

}  // namespace camera
}  // namespace qobemu
