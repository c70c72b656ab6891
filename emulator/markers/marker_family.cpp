/*
 * Checks a marker family's sector count first and its ring ratios after, stopping at the first
 * rule broken.
 */
#include "markers/marker_family.h"

#include <cmath>

#include "markers/marker_code.h"

namespace qobemu::vision {

namespace {

bool refuse(std::string* why, std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return false;
}

}  // namespace

bool check_family(const MarkerFamily& family, std::string* why) {
    if (!is_supported_bit_count(family.N)) {
        return refuse(why, "marker type N is " + std::to_string(family.N) + ", not between " +
                               std::to_string(kMinCodeBits) + " and " +
                               std::to_string(kMaxCodeBits));
    }
    // Infinity would pass the ordering tests below, for instance r1 = 2 with an infinite r2, so it
    // is refused here.
    if (!std::isfinite(family.r1_to_r0) || !std::isfinite(family.r2_to_r0)) {
        return refuse(why, "marker type ratios must be finite");
    }
    if (!(family.r1_to_r0 > 1.0)) {
        return refuse(why, "marker type r1_to_r0_ratio must be greater than 1");
    }
    // With the test above this keeps 1 < r1 < r2, so the gap and the code ring both have some
    // width.
    if (!(family.r2_to_r0 > family.r1_to_r0)) {
        return refuse(why, "marker type r2_to_r0_ratio must be greater than r1_to_r0_ratio");
    }
    return true;
}

}  // namespace qobemu::vision
