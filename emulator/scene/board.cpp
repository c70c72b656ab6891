// The board's plane patch and its print. The print is answered point by point (white or not),
// and over a pixel's footprint by supersampling, but only where an edge of the print may cross
// the footprint: elsewhere one sample is exact, which keeps the cost of a board close to that of
// a plane.
#include "scene/board.h"

#include <algorithm>
#include <cmath>

#include "geometry/constants.h"

namespace qobemu {
namespace scene {
namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;
using geometry::kTwoPi;

// Sub-rays per side over the footprint of a pixel that an edge crosses: 64 samples give the
// coverage to 1/64, finer than the 8-bit steps of a 0.05 to 0.9 edge seen through the gamma.
constexpr int kSupersample = 8;

Vector3d grey(double reflectance) { return Vector3d::Constant(reflectance); }

}  // namespace

// Sorted by x because markers_between searches by it. The bounding sphere takes half the diagonal
// as its radius, plus a hair for rounding: a 300 by 400 mm board gets 250 mm.
Board::Board(const geometry::Rigid& frame, BoardPrint print)
    : Object(grey(kBoardBlack)),
      frame_(frame),
      to_board_(frame.inverse()),
      print_(std::move(print)) {
    std::sort(print_.markers.begin(), print_.markers.end(),
              [](const BoardMarker& a, const BoardMarker& b) { return a.x < b.x; });
    for (const BoardMarker& m : print_.markers) {
        max_marker_reach_ = std::max(max_marker_reach_, m.r0 * print_.family.r2_to_r0);
    }
    set_bound(frame.t, print_.size.norm() / 2.0 * (1.0 + 1e-9));
}

// Calls visit by increasing x until it returns true. Only x is compared, so the visitor must check
// the true distance itself.
template <typename Visit>
void Board::markers_between(double x0, double x1, Visit visit) const {
    auto it = std::lower_bound(print_.markers.begin(), print_.markers.end(), x0,
                               [](const BoardMarker& m, double x) { return m.x < x; });
    for (; it != print_.markers.end() && it->x <= x1; ++it) {
        if (visit(*it)) return;
    }
}

// The normal is the frame's z whichever side the ray comes from, and *t and *normal stay untouched
// on a miss.
bool Board::intersect(const Vector3d& origin, const Vector3d& direction, double t_min, double t_max,
                      double* t, Vector3d* normal) const {
    const Vector3d n = frame_.R.col(2);
    const double facing = direction.dot(n);
    if (facing == 0.0) return false;
    const double at = (frame_.t - origin).dot(n) / facing;
    // Negated so that a NaN distance is rejected too.
    if (!(at > t_min && at < t_max)) return false;
    const Vector3d local = to_board_.apply(origin + at * direction);
    if (!(std::abs(local.x()) <= print_.size.x() / 2.0 &&
          std::abs(local.y()) <= print_.size.y() / 2.0)) {
        return false;
    }
    *t = at;
    *normal = n;
    return true;
}

// A marker hides the grid within its r2, and the first covering marker in x order decides. Between
// r0 and r1 is_white stays false: the black gap around the disc.
bool Board::white(double x, double y) const {
    const vision::MarkerFamily& f = print_.family;
    bool found = false, is_white = false;
    markers_between(x - max_marker_reach_, x + max_marker_reach_, [&](const BoardMarker& m) {
        const double dx = x - m.x, dy = y - m.y;
        const double d = std::hypot(dx, dy);
        if (d > m.r0 * f.r2_to_r0) return false;
        found = true;
        if (d <= m.r0) {
            is_white = true;
        } else if (d >= m.r0 * f.r1_to_r0) {
            double angle = std::atan2(dy, dx);
            if (angle < 0.0) angle += kTwoPi;
            // Sector k shows bit k of the code: with N = 12, 100 degrees gives 3.33, so bit 3. The
            // min catches a tiny negative angle that rounds to a full turn, which would give
            // sector N.
            const int sector = std::min(f.N - 1, static_cast<int>(angle / kTwoPi * f.N));
            is_white = ((m.code >> sector) & 1) != 0;
        }
        return true;
    });
    if (found) return is_white;
    const BoardGrid& g = print_.grid;
    if (g.rows <= 0) return false;
    // Inverse of BoardGrid::dot: with 5 columns 10 mm apart, x = 12 gives 3.2, so column 3,
    // centred at 10. The dots share one radius, so if the nearest misses the point, the others do
    // too.
    const int col = std::clamp(static_cast<int>(std::lround(x / g.spacing + (g.cols - 1) / 2.0)), 0,
                               g.cols - 1);
    const int row = std::clamp(static_cast<int>(std::lround(y / g.spacing + (g.rows - 1) / 2.0)), 0,
                               g.rows - 1);
    return (Vector2d(x, y) - g.dot(row, col)).norm() <= g.radius;
}

// Errs towards true, which only costs samples: a border between two sectors of the same colour
// counts as well.
bool Board::near_edge(double x, double y, double reach) const {
    const vision::MarkerFamily& f = print_.family;
    bool near = false;
    const double span = max_marker_reach_ + reach;
    markers_between(x - span, x + span, [&](const BoardMarker& m) {
        const double dx = x - m.x, dy = y - m.y;
        const double d = std::hypot(dx, dy);
        const double r1 = m.r0 * f.r1_to_r0, r2 = m.r0 * f.r2_to_r0;
        if (d > r2 + reach) return false;
        if (std::abs(d - m.r0) <= reach || std::abs(d - r1) <= reach || std::abs(d - r2) <= reach) {
            return near = true;
        }
        if (d > r1 && d < r2) {
            // Distance to the nearest sector border (a ray from the centre).
            double angle = std::atan2(dy, dx);
            if (angle < 0.0) angle += kTwoPi;
            const double step = kTwoPi / f.N;
            // With 30 degree sectors, 100 degrees lies a third of a step past border 3, so 10
            // degrees off; at d = 10 that border is 10 sin(10 degrees) = 1.74 away.
            const double off = std::abs(angle / step - std::round(angle / step)) * step;
            if (d * std::sin(std::min(off, kTwoPi / 4.0)) <= reach) return near = true;
        }
        return false;
    });
    if (near) return true;
    const BoardGrid& g = print_.grid;
    if (g.rows <= 0) return false;
    const int col = static_cast<int>(std::lround(x / g.spacing + (g.cols - 1) / 2.0));
    const int row = static_cast<int>(std::lround(y / g.spacing + (g.rows - 1) / 2.0));
    // A footprint between dots may touch a neighbour's circle, so the eight around the nearest are
    // tried too. Row and column were not clamped; these bounds keep the indices inside the grid.
    for (int r = std::max(0, row - 1); r <= std::min(g.rows - 1, row + 1); ++r) {
        for (int c = std::max(0, col - 1); c <= std::min(g.cols - 1, col + 1); ++c) {
            const double d = (Vector2d(x, y) - g.dot(r, c)).norm();
            if (std::abs(d - g.radius) <= reach) return true;
        }
    }
    return false;
}

Vector3d Board::reflectance_at(const Vector3d& point, const Vector3d& direction) const {
    // The printed side faces -z: rays that see it travel along +z.
    if (!(direction.dot(frame_.R.col(2)) > 0.0)) return grey(kBoardBlack);
    const Vector3d local = to_board_.apply(point);
    return grey(white(local.x(), local.y()) ? kBoardWhite : kBoardBlack);
}

// The four corner rays, half of du and dv either way, give the radius of a disc about the centre
// that holds the footprint. near_edge on that disc decides between one sample and the full grid of
// sub-rays.
Vector3d Board::footprint_reflectance(const Vector3d& origin, const Vector3d& direction,
                                      const Vector3d& du, const Vector3d& dv,
                                      const Vector3d& at) const {
    if (!(direction.dot(frame_.R.col(2)) > 0.0)) return grey(kBoardBlack);
    const Vector3d o = to_board_.apply(origin);
    const Vector3d d = to_board_.rotate(direction);
    const Vector3d a = to_board_.rotate(du);
    const Vector3d b = to_board_.rotate(dv);
    // Where the sub-ray direction + s a + r b meets the board's plane z = 0.
    bool grazing = false;
    auto on_plane = [&](double s, double r) {
        const Vector3d ray = d + s * a + r * b;
        // A sub-ray parallel to the plane, or crossing it the other way from the centre ray, has
        // no usable point; the one returned is a placeholder that the grazing test keeps from
        // being sampled.
        if (!(ray.z() * d.z() > 0.0)) {
            grazing = true;
            return Vector2d(o.x(), o.y());
        }
        const double t = -o.z() / ray.z();
        return Vector2d(o.x() + t * ray.x(), o.y() + t * ray.y());
    };
    const Vector3d local = to_board_.apply(at);
    const Vector2d centre(local.x(), local.y());
    double reach = 0.0;
    for (const double s : {-0.5, 0.5}) {
        for (const double r : {-0.5, 0.5})
            reach = std::max(reach, (on_plane(s, r) - centre).norm());
    }
    if (grazing || !std::isfinite(reach) || !near_edge(centre.x(), centre.y(), reach)) {
        return grey(white(centre.x(), centre.y()) ? kBoardWhite : kBoardBlack);
    }
    int whites = 0;
    for (int i = 0; i < kSupersample; ++i) {
        // Strip centres, from -0.4375 to 0.4375. ray.z is linear in s and r, so the sign test
        // passed at the corners holds for these sub-rays too.
        const double r = (i + 0.5) / kSupersample - 0.5;
        for (int j = 0; j < kSupersample; ++j) {
            const Vector2d p = on_plane((j + 0.5) / kSupersample - 0.5, r);
            whites += white(p.x(), p.y()) ? 1 : 0;
        }
    }
    // 16 whites of 64 give 0.25, hence 0.05 + 0.25 * 0.85 = 0.2625.
    const double fraction = double(whites) / (kSupersample * kSupersample);
    return grey(kBoardBlack + fraction * (kBoardWhite - kBoardBlack));
}

}  // namespace scene
}  // namespace qobemu
