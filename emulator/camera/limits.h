// What a device's camera accepts: the ranges of its capture settings, white balance and link
// bandwidth. One place for every number the range checks, the range getters and the automatic
// tuning use. All bounds are inclusive.
//
//   exposure time            3 to 100 ms (2-D, 3-D and every HDR entry)
//   gain                     0 to 20 dB
//   gamma                    0.25 to 4
//   projector brightness     1 to 240
//   scan times               1 to 4 (plain and HDR entries)
//   HDR exposures used       0 to 3 (0: no HDR)
//   white balance ratio      0.5 to 4 per channel (red, green, blue), 1 at the start
//   bandwidth                USB 1 to 400 MB/s, GigE 1 to 125 MB/s; the most at the start
#pragma once

#include "devices/device_profile.h"

namespace qobemu {
namespace camera {

template <class T>
struct Range {
    T min;
    T max;
    bool contains(T value) const { return value >= min && value <= max; }  // false for NaN
};

struct CameraLimits {
    Range<int> exposure_ms{3, 100};
    Range<float> gain_db{0.0f, 20.0f};
    Range<float> gamma{0.25f, 4.0f};
    Range<int> projector_brightness{1, 240};
    Range<int> scan_times{1, 4};
    Range<int> hdr_exposures{0, 3};
    Range<float> balance_ratio{0.5f, 4.0f};
    Range<float> bandwidth_mb_s{1.0f, 400.0f};
};

CameraLimits limits_for(const devices::DeviceProfile& profile);

}  // namespace camera
}  // namespace qobemu
