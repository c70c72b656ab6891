/*
 * Recasts a recorded point map as the input that the rendered capture's normal estimation expects:
 * a direction and a range per pixel, with zero noise. Every pixel starts as missing and is filled
 * only from a usable point; then the links between neighbours are found and the normals are
 * estimated with them.
 */
#include "replay/replay_normals.h"

#include <cmath>
#include <limits>
#include <memory>

#include "render/geometry.h"
#include "render/links.h"
#include "render/measure.h"
#include "render/normals.h"
#include "render/parallel.h"

namespace qobemu {
namespace camera {

void recorded_normals(const Optics& optics, int width, int height,
                      const std::vector<double>& points, unsigned radius,
                      std::vector<double>* normals) {
    const std::size_t n = std::size_t(width) * height;
    // The links are measured along pixel rays; a recorded point's own direction is its ray.
    auto rays = std::make_shared<PixelRays>();
    rays->width = width;
    rays->height = height;
    rays->directions.assign(3 * n, 0.0);
    Measurement m;
    m.range.assign(n, std::numeric_limits<double>::quiet_NaN());
    m.sigma.assign(n, 0.0f);
    for_rows(height, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * width; i < std::size_t(end) * width; ++i) {
            const double* p = &points[3 * i];
            const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            // The negated test also catches NaN. Such a pixel keeps a zero direction and a NaN
            // range, while a point (3, 0, 4) gets direction (0.6, 0, 0.8) and range 5.
            if (!(r > 0.0) || !std::isfinite(r)) continue;
            for (int k = 0; k < 3; ++k) rays->directions[3 * i + k] = p[k] / r;
            m.range[i] = r;
        }
    });
    Geometry g;
    g.width = width;
    g.height = height;
    g.rays = rays;
    std::vector<std::uint8_t> links;
    surface_links(optics, g, m, &links);
    estimate_normals(optics, g, points, m.sigma, links, radius, normals);
}

}  // namespace camera
}  // namespace qobemu
