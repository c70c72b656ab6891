/*
 * Clears small isolated clusters from a measurement. Neighbouring pixels whose 3-D points lie
 * close enough are linked, and linked pixels form groups held in a union-find. remove_noise builds
 * the groups in one pass over the image, counts their pixels, and then blanks those in groups
 * below the requested size. A NaN range marks a missing pixel, both on input and for the pixels
 * removed here.
 */
#include "outliers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "parallel.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kFootprints = 4.0;
constexpr double kNoiseSigmas = 3.0;
constexpr double kMaxNoiseShare = 0.006;

class Groups {
public:
    // Indices are kept in 32 bits, so n must not exceed 2^32. Each pixel starts as a group of its
    // own.
    explicit Groups(std::size_t n) : parent_(n) {
        for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<std::uint32_t>(i);
    }
    // Each step points a node at its grandparent, which shortens the path for later calls. A
    // parent's index is never larger than its child's, so the walk always ends.
    std::uint32_t find(std::uint32_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    void join(std::uint32_t a, std::uint32_t b) {
        a = find(a), b = find(b);
        if (a == b) return;
        if (a < b) std::swap(a, b);
        parent_[a] = b;  // the smaller index leads: the result does not depend on the order
    }

private:
    std::vector<std::uint32_t> parent_;
};

}  // namespace

void remove_noise(const Optics& optics, const Request3D& request, const Geometry& g,
                  Measurement* m) {
    const bool automatic = request.auto_noise_removal;
    const double distance = request.noise_removal_distance;
    // Every group has at least one pixel, so a minimum below 2 could remove nothing. A fixed
    // distance must be positive; the automatic gate ignores it.
    if (request.noise_removal_points < 2 || (!automatic && !(distance > 0.0))) return;
    const std::size_t need = static_cast<std::size_t>(request.noise_removal_points);
    const int w = g.width, h = g.height;
    const std::size_t n = std::size_t(w) * h;
    const double footprint = kFootprints / optics.cameras.front().fx;

    const std::vector<double>& range = m->range;
    auto valid = [&](std::size_t i) { return range[i] == range[i]; };
    // Tests only j for validity; the caller must have checked i.
    auto joined = [&](std::size_t i, std::size_t j, double diagonal) {
        if (!valid(j)) return false;
        const double* a = g.rays->at(i);
        const double* b = g.rays->at(j);
        double gate = distance;
        if (automatic) {
            const double near = std::min(range[i], range[j]);
            // With fx = 2880, near = 1000, both sigmas 0.5 and a side neighbour, the gate is 1.39
            // + min(3, 6) = 4.39.
            gate = footprint * near * diagonal +
                   std::min(kNoiseSigmas * (m->sigma[i] + m->sigma[j]), kMaxNoiseShare * near);
        }
        const double ri = range[i], rj = range[j];
        const double dx = ri * a[0] - rj * b[0], dy = ri * a[1] - rj * b[1],
                     dz = ri * a[2] - rj * b[2];
        return dx * dx + dy * dy + dz * dz <= gate * gate;
    };

    Groups groups(n);
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const std::size_t i = std::size_t(v) * w + u;
            if (!valid(i)) continue;
            // Looking only right and at the three pixels below visits each pair of the
            // eight-neighbourhood once.
            if (u + 1 < w && joined(i, i + 1, 1.0)) groups.join(i, i + 1);
            if (v + 1 >= h) continue;
            const std::size_t below = i + w;
            if (joined(i, below, 1.0)) groups.join(i, below);
            if (u > 0 && joined(i, below - 1, M_SQRT2)) groups.join(i, below - 1);
            if (u + 1 < w && joined(i, below + 1, M_SQRT2)) groups.join(i, below + 1);
        }
    }
    std::vector<std::uint32_t> size(n, 0);
    std::vector<std::uint32_t> root(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (!valid(i)) continue;
        root[i] = groups.find(static_cast<std::uint32_t>(i));
        ++size[root[i]];
    }
    for (std::size_t i = 0; i < n; ++i) {
        // A group of exactly the requested size stays.
        if (!valid(i) || size[root[i]] >= need) continue;
        m->range[i] = std::numeric_limits<double>::quiet_NaN();  // after the counts: no reads
        m->confidence[i] = 0.0;
        m->noise[i] = 0.0;
    }
}

}  // namespace camera
}  // namespace qobemu
