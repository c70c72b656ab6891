/*
 * Computes where the cover is from its last command instead of tracking it. move records the
 * starting place, the goal and the time; position interpolates from these, and status names the
 * result.
 */
#include "camera/cover.h"

#include <algorithm>
#include <cmath>

namespace qobemu {
namespace camera {
namespace {

double travelled(ProtectiveCover::Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count() /
           std::chrono::duration<double>(kCoverTravel).count();
}

}  // namespace

double ProtectiveCover::position(Clock::time_point now) const {
    const double distance = std::abs(target_ - from_);
    // Both values are fractions of the full travel; a now earlier than start_ counts as no
    // movement.
    const double moved = std::max(0.0, travelled(now - start_));
    // Within a microsecond of the arrival time returned by move counts as there.
    if (moved >= distance - 1e-6) return target_;
    return target_ > from_ ? from_ + moved : from_ - moved;
}

QOB::ProtectiveCoverStatus ProtectiveCover::status(Clock::time_point now) const {
    const double p = position(now);
    if (p == target_) {
        return target_ == 1.0 ? QOB::ProtectiveCoverStatus_Open : QOB::ProtectiveCoverStatus_Closed;
    }
    return target_ == 1.0 ? QOB::ProtectiveCoverStatus_Opening : QOB::ProtectiveCoverStatus_Closing;
}

ProtectiveCover::Clock::time_point ProtectiveCover::move(bool open, Clock::time_point now) {
    // Must come first, as position still needs the old target_ and start_. For a cover opening
    // from closed and reversed after 200 ms, from_ becomes 0.4 and arrival is 200 ms away.
    from_ = position(now);
    target_ = open ? 1.0 : 0.0;
    start_ = now;
    ++command_;
    const double seconds =
        std::abs(target_ - from_) * std::chrono::duration<double>(kCoverTravel).count();
    return now +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace camera
}  // namespace qobemu
