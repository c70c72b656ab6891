// How warm a device's parts are. Each part starts at the ambient 25 °C and approaches its own
// steady rise above it as the device is used:
//   T = 25 + rise * (1 - exp(-use / 40)),  use = captures + seconds open / 20
// with rises (°C) Camera 12, CoreBoard 20, FpgaCore 31, Framegrabberboard 16, Sensor 24,
// SensorBoard 18. The same use gives the same temperatures; they never fall (the emulator does
// not model cooling down).
#pragma once

#include <cstdint>

#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

// False for a selector that names no part.
bool part_temperature(QOB::CameraTempSelector part, std::uint64_t captures, double seconds_open,
                      float* celsius);

}  // namespace camera
}  // namespace qobemu
