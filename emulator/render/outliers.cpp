#include "render/outliers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/disjoint_sets.h"
#include "render/links.h"
#include "render/parallel.h"

namespace qobemu {
namespace camera {
namespace {

constexpr int kBandRows = 32;

}  // namespace

void remove_noise(const Request3D& request, const Geometry& g,
                  const std::vector<std::uint8_t>& links, Measurement* m) {
    const bool automatic = request.auto_noise_removal;
    const double distance = request.noise_removal_distance;
    if (request.noise_removal_points < 2 || (!automatic && !(distance > 0.0))) return;
    const std::size_t need = static_cast<std::size_t>(request.noise_removal_points);
    const int w = g.width, h = g.height;
    const std::size_t n = std::size_t(w) * h;
    const std::vector<double>& range = m->range;
    auto valid = [&](std::size_t i) { return range[i] == range[i]; };
    // Automatic: the surface links; else the given distance between the measured points.
    auto joined = [&](std::size_t i, std::size_t j, Link link) {
        if (automatic) return (links[i] & link) != 0;
        if (!valid(j)) return false;
        const double* a = g.rays->at(i);
        const double* b = g.rays->at(j);
        const double ri = range[i], rj = range[j];
        const double dx = ri * a[0] - rj * b[0], dy = ri * a[1] - rj * b[1],
                     dz = ri * a[2] - rj * b[2];
        return dx * dx + dy * dy + dz * dz <= distance * distance;
    };

    // Joins within bands of rows run in parallel (each band's groups stay inside it), then the
    // rows where bands meet are joined; the groups, and so the result, do not depend on the
    // order of the joins.
    geometry::DisjointSets groups(n);
    auto join_row = [&](int v, bool down) {
        for (int u = 0; u < w; ++u) {
            const std::size_t i = std::size_t(v) * w + u;
            if (!valid(i)) continue;
            if (!down) {
                if (u + 1 < w && joined(i, i + 1, kRight)) groups.join(i, i + 1);
                continue;
            }
            const std::size_t below = i + w;
            if (joined(i, below, kDown)) groups.join(i, below);
            if (u > 0 && joined(i, below - 1, kDownLeft)) groups.join(i, below - 1);
            if (u + 1 < w && joined(i, below + 1, kDownRight)) groups.join(i, below + 1);
        }
    };
    const int band = kBandRows;
    const int bands = (h + band - 1) / band;
    auto join_bands = [&](int first, int end) {
        for (int b = first; b < end; ++b) {
            const int top = b * band, bottom = std::min(h, top + band);
            for (int v = top; v < bottom; ++v) {
                join_row(v, false);
                if (v + 1 < bottom) join_row(v, true);
            }
        }
    };
    for_rows(bands, join_bands, 1);
    for (int b = 1; b < bands; ++b) join_row(b * band - 1, true);

    // Every parent precedes its child, so one pass in order finds every root.
    std::vector<std::uint32_t> size(n, 0);
    const std::vector<std::uint32_t>& root = groups.flatten();
    for (std::size_t i = 0; i < n; ++i) {
        if (valid(i)) ++size[root[i]];
    }
    for_rows(h, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * w; i < std::size_t(end) * w; ++i) {
            if (!valid(i) || size[root[i]] >= need) continue;
            m->range[i] = std::numeric_limits<double>::quiet_NaN();
            m->confidence[i] = 0.0;
            m->noise[i] = 0.0;
        }
    });
}

}  // namespace camera
}  // namespace qobemu
