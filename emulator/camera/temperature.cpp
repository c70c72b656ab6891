#include "camera/temperature.h"

#include <cmath>

namespace qobemu {
namespace camera {

bool part_temperature(QOB::CameraTempSelector part, std::uint64_t captures, double seconds_open,
                      float* celsius) {
    static const double kRise[] = {12.0, 20.0, 31.0, 16.0, 24.0, 18.0};
    if (part > QOB::CameraTempSelector_SensorBoard) return false;
    constexpr double kAmbient = 25.0;
    constexpr double kUseScale = 40.0;  // uses to get about two thirds of the way to steady
    const double use = static_cast<double>(captures) + seconds_open / 20.0;
    *celsius = static_cast<float>(kAmbient + kRise[part] * (1.0 - std::exp(-use / kUseScale)));
    return true;
}

}  // namespace camera
}  // namespace qobemu
