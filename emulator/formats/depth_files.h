// Depth map files.
#pragma once

#include <string>

#include "QOB/QOB.h"

namespace qobemu {

// exact true: a NumPy .npy file of float64 values, shape (height, width), bit for bit, NaN kept.
// exact false: a 16-bit grey PNG of whole millimetres; NaN, values below 0.5 mm and values
// beyond 65535 mm, which 16 bits cannot hold, are written as 0 (no depth).
bool encode_depth_map(bool exact, const QOB::Size& size, const double* values, std::string* file);

}  // namespace qobemu
