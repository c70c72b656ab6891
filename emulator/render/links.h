// Which neighbouring pixels see one surface: two measured points are joined when they lie within
// 4 pixel footprints of each other (x sqrt 2 diagonally) plus 3 x the sum of their expected noise
// (at most 0.6% of the range), so noise alone never parts them and a depth step always does.
// Noise removal groups points along these links; normal estimation fits a plane only where a
// window holds no broken link.
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry.h"
#include "render/measure.h"

namespace qobemu {
namespace camera {

// How far apart two points of one surface may lie: kFootprints pixel footprints plus kNoiseSigmas
// times their expected noise, the noise part at most kMaxNoiseShare of the range.
constexpr double kFootprints = 4.0;
constexpr double kNoiseSigmas = 3.0;
constexpr double kMaxNoiseShare = 0.006;

// Bits of a pixel's links to its neighbours after it (in row order).
enum Link : std::uint8_t { kRight = 1, kDownLeft = 2, kDown = 4, kDownRight = 8 };

// links[i]: the Link bits of pixel i (0 for an invalid pixel).
void surface_links(const Optics& optics, const Geometry& geometry, const Measurement& m,
                   std::vector<std::uint8_t>* links);

// Whether valid pixel i has all 8 neighbours inside the image and joined to it.
inline bool fully_linked(const std::vector<std::uint8_t>& links, int w, int h, int u, int v) {
    if (u == 0 || v == 0 || u + 1 >= w || v + 1 >= h) return false;
    const std::size_t i = std::size_t(v) * w + u;
    const std::size_t up = i - w;
    return links[i] == (kRight | kDownLeft | kDown | kDownRight) && (links[i - 1] & kRight) &&
           (links[up - 1] & kDownRight) && (links[up] & kDown) && (links[up + 1] & kDownLeft);
}

}  // namespace camera
}  // namespace qobemu
