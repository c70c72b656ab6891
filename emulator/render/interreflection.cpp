/*
 * Estimates, for each lit pixel, how much light neighbouring surfaces throw onto it compared with
 * what it gets directly. It rebuilds 3-D points from ranges and rays, and tests a fixed ring of
 * neighbours for facing each other. Rows run in parallel, since the geometry is only read and each
 * pixel writes its own ratio.
 */
#include "render/interreflection.h"

#include <algorithm>
#include <cmath>

#include "render/parallel.h"

namespace qobemu {
namespace camera {

void indirect_ratio(const Geometry& g, std::vector<float>* ratio) {
    const int w = g.width, h = g.height;
    ratio->assign(std::size_t(w) * h, 0.0f);
    // The ring grows with the image: a width of 1600 gives r = 10, so samples lie 10 pixels away
    // along the axes and at (20, 20) on the diagonals.
    const int r = std::max(3, w / 160);
    const int offsets[8][2] = {{r, 0},         {0, r},          {-r, 0},          {0, -r},
                               {2 * r, 2 * r}, {-2 * r, 2 * r}, {-2 * r, -2 * r}, {2 * r, -2 * r}};
    auto point = [&](std::size_t i) {
        const double* d = g.rays->at(i);
        const double t = g.surfaces[i].range;
        return Eigen::Vector3d(t * d[0], t * d[1], t * d[2]);
    };
    for_rows(h, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < w; ++u) {
                const std::size_t i = std::size_t(v) * w + u;
                const Surface& s = g.surfaces[i];
                // Unlit pixels keep the 0 from assign. This test also keeps the later division by
                // irradiance away from zero, and point() away from the NaN range of a pixel
                // without a surface.
                if (!(s.irradiance > 0.0f)) continue;
                const Eigen::Vector3d p = point(i);
                const Eigen::Vector3d n(s.normal[0], s.normal[1], s.normal[2]);
                double sum = 0.0;
                for (const auto& o : offsets) {
                    const int uu = u + o[0], vv = v + o[1];
                    if (uu < 0 || vv < 0 || uu >= w || vv >= h) continue;
                    const std::size_t j = std::size_t(vv) * w + uu;
                    const Surface& other = g.surfaces[j];
                    if (!(other.irradiance > 0.0f)) continue;
                    Eigen::Vector3d to = point(j) - p;
                    const double distance = to.norm();
                    if (!(distance > 0.0)) continue;
                    to /= distance;
                    const double here = n.dot(to);
                    // The sign is flipped because the direction runs from this point to the other
                    // one. This cosine only decides whether the neighbour counts; it does not
                    // weight the sum.
                    const double there = -(other.normal[0] * to.x() + other.normal[1] * to.y() +
                                           other.normal[2] * to.z());
                    if (here <= 0.0 || there <= 0.0) continue;
                    const double albedo =
                        (other.reflectance[0] + other.reflectance[1] + other.reflectance[2]) / 3.0;
                    sum += albedo * other.irradiance * here;
                }
                (*ratio)[i] = static_cast<float>(std::min(1.0, 0.5 * sum / s.irradiance));
            }
        }
    });
}

}  // namespace camera
}  // namespace qobemu
