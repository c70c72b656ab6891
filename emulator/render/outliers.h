// Noise removal: points that do not belong to a large enough surface are dropped.
//
// Two neighbouring pixels (8-neighbourhood) are joined when their measured points lie within the
// removal distance of each other; every group of joined points with fewer than
// noise_removal_points members is removed. Isolated points, flying pixels between two surfaces
// and small fragments go; the edges of a surface stay, however thin its border. The automatic
// distance follows the local point spacing: the surface links of links.h. Without automatic
// distance, a distance of 0 or less, or fewer than 2 points, leaves the points as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry.h"
#include "render/measure.h"

namespace qobemu {
namespace camera {

// Drops the removed points from m (range NaN, confidence 0). links: surface_links of m.
void remove_noise(const Request3D& request, const Geometry& geometry,
                  const std::vector<std::uint8_t>& links, Measurement* m);

}  // namespace camera
}  // namespace qobemu
