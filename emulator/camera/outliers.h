// Noise removal: points that do not belong to a large enough surface are dropped.
//
// Two neighbouring pixels (8-neighbourhood) are joined when their measured points lie within the
// removal distance of each other; every group of joined points with fewer than
// noise_removal_points members is removed. Isolated points, flying pixels between two surfaces
// and small fragments go; the edges of a surface stay, however thin its border. The automatic
// distance follows the local point spacing: 4 pixel footprints (times sqrt 2 diagonally) plus
// 3 x the two points' expected noise (at most 0.6% of the range). Without automatic distance, a
// distance of 0 or less, or fewer than 2 points, leaves the points as they are.
#pragma once

#include "geometry.h"
#include "measure.h"

namespace qobemu {
namespace camera {

// Drops the removed points from m (range NaN, confidence 0).
void remove_noise(const Optics& optics, const Request3D& request, const Geometry& geometry,
                  Measurement* m);

}  // namespace camera
}  // namespace qobemu
