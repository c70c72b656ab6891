// The unit ray of every pixel of a camera, computed once per set of intrinsics and shared: undoing
// the distortion takes a few Newton steps per pixel, too slow to repeat for every capture.
#pragma once

#include <memory>
#include <vector>

#include "render/optics.h"

namespace qobemu {
namespace camera {

struct PixelRays {
    int width = 0;
    int height = 0;
    std::vector<double> directions;  // x, y, z per pixel, row by row; unit length

    const double* at(std::size_t pixel) const { return &directions[3 * pixel]; }
};

// The rays of this camera; the last few sets asked for are kept.
std::shared_ptr<const PixelRays> pixel_rays(const Pinhole& camera);

}  // namespace camera
}  // namespace qobemu
