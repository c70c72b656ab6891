// The 2-D image of the reference camera (BGR8): the photometric model of photometry.h with white
// light, from the ambient light alone or with the projector lighting the scene evenly; shadows
// of the projector appear darker. With noise, each channel of each pixel draws its sensor noise.
#pragma once

#include <vector>

#include "render/geometry.h"

namespace qobemu {
namespace camera {

void render_image(const Geometry& geometry, const World& world, const Request2D& request,
                  std::vector<unsigned char>* image);

}  // namespace camera
}  // namespace qobemu
