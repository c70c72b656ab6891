// Normals of a recorded point map, by the same estimation as a rendered capture's (normals.h).
#pragma once

#include <vector>

#include "render/optics.h"

namespace qobemu {
namespace camera {

// points: x, y, z per pixel of a width x height grid in the camera frame (NaN invalid). A
// recording carries no noise model, so neighbours join within the links' pixel footprints
// alone (links.h with zero expected noise).
void recorded_normals(const Optics& optics, int width, int height,
                      const std::vector<double>& points, unsigned radius,
                      std::vector<double>* normals);

}  // namespace camera
}  // namespace qobemu
