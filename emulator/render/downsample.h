// Downsampling: space is cut into cubes of the given edge (aligned on the reference camera's
// origin) and each cube keeps one point, the one nearest its centre (the earliest pixel on a
// tie); the others become invalid. The layout of the point map stays as it is.
#pragma once

#include <cstdint>
#include <vector>

namespace qobemu {
namespace camera {

// points: x, y, z per pixel (NaN invalid). keep[i] is cleared for the points dropped.
void downsample(const std::vector<double>& points, double distance,
                std::vector<std::uint8_t>* keep);

}  // namespace camera
}  // namespace qobemu
