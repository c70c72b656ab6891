/*
 * Decides which adjacent measured points belong to one surface and packs the answers into a byte
 * per pixel. Each pixel tests only the neighbours after it in row order, so a pair is measured
 * once and its link is stored with the earlier pixel. Rows can run in parallel because they read
 * the next row's ranges but never its links.
 */
#include "render/links.h"

#include <algorithm>
#include <cmath>

#include "render/parallel.h"

namespace qobemu {
namespace camera {
void surface_links(const Optics& optics, const Geometry& g, const Measurement& m,
                   std::vector<std::uint8_t>* links) {
    const int w = g.width, h = g.height;
    links->assign(std::size_t(w) * h, 0);
    // Footprints per unit of range: with fx = 2000 this is 0.002, or 2 mm at 1000 mm.
    const double footprint = kFootprints / optics.cameras.front().fx;
    const std::vector<double>& range = m.range;
    for_rows(h, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < w; ++u) {
                const std::size_t i = std::size_t(v) * w + u;
                const double ri = range[i];
                if (!(ri == ri)) continue;
                const double* a = g.rays->at(i);
                const double ax = ri * a[0], ay = ri * a[1], az = ri * a[2];
                auto joined = [&](std::size_t j, double diagonal) {
                    const double rj = range[j];
                    if (!(rj == rj)) return false;
                    const double* b = g.rays->at(j);
                    const double near = std::min(ri, rj);
                    // Taking the nearer range makes the gate the same from either side. At 1000 mm
                    // with fx = 2000 and both sigmas 0.1 mm, it is 2 + 0.6 = 2.6 mm; the noise
                    // part could reach at most 6 mm.
                    const double gate =
                        footprint * near * diagonal +
                        std::min(kNoiseSigmas * (m.sigma[i] + m.sigma[j]), kMaxNoiseShare * near);
                    const double dx = ax - rj * b[0], dy = ay - rj * b[1], dz = az - rj * b[2];
                    return dx * dx + dy * dy + dz * dz <= gate * gate;
                };
                std::uint8_t bits = 0;
                // The border test must come first, as i + 1 would otherwise wrap to the next row.
                if (u + 1 < w && joined(i + 1, 1.0)) bits |= kRight;
                if (v + 1 < h) {
                    const std::size_t below = i + w;
                    if (u > 0 && joined(below - 1, M_SQRT2)) bits |= kDownLeft;
                    if (joined(below, 1.0)) bits |= kDown;
                    if (u + 1 < w && joined(below + 1, M_SQRT2)) bits |= kDownRight;
                }
                (*links)[i] = bits;
            }
        }
    });
}

}  // namespace camera
}  // namespace qobemu
