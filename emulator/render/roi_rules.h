// Which regions of interest a camera's sensor takes.
//
// A width or height of 0 means the whole image (x and y are then not used). Any other ROI must
// lie inside the sensor, with
//   x a multiple of 8, y a multiple of 2,
//   width a multiple of 16 and at least 64, height a multiple of 4 and at least 64,
// except that the largest width (height) the steps allow is the sensor's width (height) rounded
// down to the step, and a sensor smaller than the minimum takes only its own extent. GetRoiRange
// reports exactly these numbers; AutoAdjustRoi moves any ROI to the nearest one that passes.
#pragma once

#include <cstdint>
#include <string>

#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

QOB::ROIRange roi_range(int sensor_width, int sensor_height);

// Empty when the ROI passes, else why not ("x 3 is not a multiple of 8").
std::string roi_problem(const QOB::ROI& roi, int sensor_width, int sensor_height);

// The ROI of a capture is applied to the point map, not read out of the sensor, so it takes any
// pixel rectangle: only negative values are refused. Pixels beyond the sensor are simply absent.
std::string capture_roi_problem(const QOB::ROI& roi);

// The ROI itself when it passes, else the nearest one that does.
QOB::ROI adjust_roi(const QOB::ROI& roi, int sensor_width, int sensor_height);

// Whether pixel (u, v) lies in the ROI (whole image for a zero width or height).
inline bool roi_contains(const QOB::ROI& roi, int u, int v) {
    if (roi.width == 0 || roi.height == 0) return true;
    // In 64 bits: a capture's ROI may reach beyond the sensor up to the largest int.
    return std::int64_t(u) >= roi.x && std::int64_t(u) < std::int64_t(roi.x) + roi.width &&
           std::int64_t(v) >= roi.y && std::int64_t(v) < std::int64_t(roi.y) + roi.height;
}

}  // namespace camera
}  // namespace qobemu
