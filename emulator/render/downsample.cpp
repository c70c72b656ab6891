/*
 * Thins a point map by sorting the kept points so that those of one cube stand together, best
 * first, and then clearing the keep flag of the others in each run. Points already dropped take no
 * part.
 */
#include "render/downsample.h"

#include <algorithm>
#include <cmath>

namespace qobemu {
namespace camera {
namespace {

struct Member {
    std::int64_t cell[3];
    double off_centre;
    std::uint32_t pixel;

    bool operator<(const Member& o) const {
        if (cell[0] != o.cell[0]) return cell[0] < o.cell[0];
        if (cell[1] != o.cell[1]) return cell[1] < o.cell[1];
        if (cell[2] != o.cell[2]) return cell[2] < o.cell[2];
        if (off_centre != o.off_centre) return off_centre < o.off_centre;
        // Pixel indices differ, so the order is total and the unstable std::sort still gives one
        // definite result.
        return pixel < o.pixel;
    }
    bool same_cell(const Member& o) const {
        return cell[0] == o.cell[0] && cell[1] == o.cell[1] && cell[2] == o.cell[2];
    }
};

constexpr double kMaxCells = 1e15;  // cell indices per axis that stay exact in a double

}  // namespace

void downsample(const std::vector<double>& points, double distance,
                std::vector<std::uint8_t>* keep) {
    if (!(distance > 0.0) || !std::isfinite(distance)) return;
    const std::size_t n = points.size() / 3;
    std::vector<Member> members;
    members.reserve(n / 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (!(*keep)[i]) continue;
        const double* p = &points[3 * i];
        Member m;
        bool fits = true;
        m.off_centre = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double scaled = p[k] / distance;
            // Written as a negation so that NaN fails too; it must precede the cast, which is
            // undefined for values out of range.
            if (!(std::abs(scaled) < kMaxCells)) fits = false;
            if (!fits) break;
            // Floor, not truncation, which would merge the cubes on both sides of zero: -0.3
            // belongs to cell -1.
            const double cell = std::floor(scaled);
            m.cell[k] = static_cast<std::int64_t>(cell);
            // Measured in cube edges: 2.7 lies in cell 2, 0.2 from its centre.
            const double off = scaled - cell - 0.5;
            m.off_centre += off * off;
        }
        if (!fits) continue;  // cubes far smaller than the points' spacing: each keeps its own
        m.pixel = static_cast<std::uint32_t>(i);
        members.push_back(m);
    }
    std::sort(members.begin(), members.end());
    for (std::size_t k = 1; k < members.size(); ++k) {
        if (members[k].same_cell(members[k - 1])) (*keep)[members[k].pixel] = 0;
    }
}

}  // namespace camera
}  // namespace qobemu
