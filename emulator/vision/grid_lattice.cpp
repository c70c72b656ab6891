#include "vision/grid_lattice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

namespace qobemu::vision {

namespace {

// How far a dot may lie from where the lattice predicts it, as a share of the shorter lattice
// step there: perspective moves it far less, and the next dot is a whole step away.
constexpr double kTolerance = 0.3;
// How much the size of a dot may differ from its neighbour's in the lattice.
constexpr double kMaxSizeRatio = 1.6;
// Neighbours of a seed tried as its lattice steps: markers and other dots may lie nearer to a
// grid's dot than its neighbours in the grid do.
constexpr int kNeighbours = 8;
// The second step must be at least this far (sine of the angle) off the first's direction.
constexpr double kMinStepSine = 0.5;
// Two steps make a lattice's own (reduced) basis when neither diagonal is shorter than the
// longer step; perspective may shear the grid's steps a little towards failing that.
constexpr double kMinDiagonalShare = 0.9;

using Key = std::pair<long, long>;  // lattice coordinates (m, n)

double cross(const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
    return a.x() * b.y() - a.y() * b.x();
}

// Whether the second step may go with the first: off its line, and the pair a lattice's own
// basis rather than a step and a diagonal, which would grow the grid sheared.
bool steps_fit(const Eigen::Vector2d& first, const Eigen::Vector2d& second) {
    if (std::abs(cross(first, second)) < kMinStepSine * first.norm() * second.norm()) return false;
    const double longer = std::max(first.norm(), second.norm());
    return (first + second).norm() >= kMinDiagonalShare * longer &&
           (first - second).norm() >= kMinDiagonalShare * longer;
}

// The dots' centres in square cells, for finding the dots near a point.
class DotIndex {
public:
    DotIndex(const std::vector<Dot>& dots, double cell) : dots_(dots), cell_(cell) {
        for (std::size_t i = 0; i < dots.size(); ++i) {
            cells_[key(cell_of(dots[i].centre.x()), cell_of(dots[i].centre.y()))].push_back(int(i));
        }
    }

    // The dots whose centres lie within radius of p.
    std::vector<int> within(const Eigen::Vector2d& p, double radius) const {
        std::vector<int> found;
        const auto visit = [&](const std::vector<int>& cell) {
            for (const int i : cell) {
                if ((dots_[i].centre - p).norm() <= radius) found.push_back(i);
            }
        };
        const long x0 = cell_of(p.x() - radius), x1 = cell_of(p.x() + radius);
        const long y0 = cell_of(p.y() - radius), y1 = cell_of(p.y() + radius);
        // A wide search looks at the cells that hold dots rather than at every cell it covers.
        if (double(x1 - x0 + 1) * double(y1 - y0 + 1) > double(cells_.size())) {
            for (const auto& cell : cells_) visit(cell.second);
            return found;
        }
        for (long y = y0; y <= y1; ++y) {
            for (long x = x0; x <= x1; ++x) {
                const auto cell = cells_.find(key(x, y));
                if (cell != cells_.end()) visit(cell->second);
            }
        }
        return found;
    }

    // The count nearest dots to dot i (other than i), nearest first.
    std::vector<int> nearest(int i, int count, double max_radius) const {
        const Eigen::Vector2d p = dots_[i].centre;
        for (double radius = cell_;; radius *= 2) {
            std::vector<int> found = within(p, std::min(radius, max_radius));
            found.erase(std::remove(found.begin(), found.end(), i), found.end());
            if (int(found.size()) >= count || radius >= max_radius) {
                std::sort(found.begin(), found.end(), [&](int a, int b) {
                    return (dots_[a].centre - p).squaredNorm() <
                           (dots_[b].centre - p).squaredNorm();
                });
                if (int(found.size()) > count) found.resize(count);
                return found;
            }
        }
    }

private:
    long cell_of(double value) const { return long(std::floor(value / cell_)); }
    // Shifted unsigned: cells left of or above the origin have negative indices, and shifting a
    // negative value is undefined.
    static std::uint64_t key(long x, long y) {
        return (std::uint64_t(x) << 32) ^ (std::uint64_t(y) & 0xffffffffu);
    }

    const std::vector<Dot>& dots_;
    const double cell_;
    std::unordered_map<std::uint64_t, std::vector<int>> cells_;
};

struct LatticePoint {
    int dot;
    Eigen::Vector2d step[2];  // the local lattice steps along m and n (zero: not known)
};

using Lattice = std::map<Key, LatticePoint>;

// Grows the lattice from the seed dot with the two first steps (the second may be zero: a
// lattice of one line).
Lattice grow(const std::vector<Dot>& dots, const DotIndex& index, int seed,
             const Eigen::Vector2d& first, const Eigen::Vector2d& second) {
    Lattice lattice;
    std::unordered_map<int, bool> taken;
    lattice[{0, 0}] = {seed, {first, second}};
    taken[seed] = true;
    std::deque<Key> queue{{0, 0}};
    const Key directions[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    while (!queue.empty()) {
        const Key at = queue.front();
        queue.pop_front();
        const LatticePoint here = lattice.at(at);
        const Eigen::Vector2d p = dots[here.dot].centre;
        double shortest = here.step[0].norm();
        if (here.step[1].norm() > 0) shortest = std::min(shortest, here.step[1].norm());
        for (const Key& d : directions) {
            const int axis = d.first != 0 ? 0 : 1;
            const double sign = d.first + d.second;
            if (!(here.step[axis].norm() > 0)) continue;
            const Key next{at.first + d.first, at.second + d.second};
            if (lattice.count(next)) continue;
            const auto back = lattice.find({at.first - d.first, at.second - d.second});
            const Eigen::Vector2d predicted =
                back != lattice.end() ? Eigen::Vector2d(2 * p - dots[back->second.dot].centre)
                                      : Eigen::Vector2d(p + sign * here.step[axis]);
            int best = -1;
            double best_distance = kTolerance * shortest;
            for (const int j : index.within(predicted, best_distance)) {
                const double ratio = dots[j].size / dots[here.dot].size;
                if (taken.count(j) || ratio > kMaxSizeRatio || ratio < 1 / kMaxSizeRatio) continue;
                const double distance = (dots[j].centre - predicted).norm();
                if (distance <= best_distance) {
                    best = j;
                    best_distance = distance;
                }
            }
            if (best < 0) continue;
            LatticePoint found = here;
            found.dot = best;
            found.step[axis] = sign * (dots[best].centre - p);
            lattice[next] = found;
            taken[best] = true;
            queue.push_back(next);
        }
    }
    return lattice;
}

struct Steps {
    Eigen::Vector2d first;
    Eigen::Vector2d second;  // zero: a lattice of one line
};

// The pairs of lattice steps to try from a seed: every pair of its neighbours that may be a
// lattice's own basis; a lone step when no neighbour is off its line.
std::vector<Steps> seed_steps(const std::vector<Dot>& dots, const DotIndex& index, int seed,
                              double reach) {
    std::vector<Eigen::Vector2d> near;
    for (const int j : index.nearest(seed, kNeighbours, reach)) {
        near.push_back(dots[j].centre - dots[seed].centre);
    }
    std::vector<Steps> pairs;
    for (const Eigen::Vector2d& first : near) {
        bool off_line = false;
        for (const Eigen::Vector2d& second : near) {
            off_line = off_line || std::abs(cross(first, second)) >=
                                       kMinStepSine * first.norm() * second.norm();
            if (steps_fit(first, second)) pairs.push_back({first, second});
        }
        if (!off_line) pairs.push_back({first, Eigen::Vector2d::Zero()});
    }
    return pairs;
}

// A block of lattice points: its first corner (least m, n) and its extent along m and n.
struct Block {
    Key corner;
    long along_m = 0;
    long along_n = 0;
};

// Which lattice points a lattice holds, over the box that bounds them.
class Occupancy {
public:
    explicit Occupancy(const Lattice& lattice) {
        m0_ = n0_ = 0;
        long m1 = 0, n1 = 0;
        for (const auto& entry : lattice) {
            m0_ = std::min(m0_, entry.first.first), m1 = std::max(m1, entry.first.first);
            n0_ = std::min(n0_, entry.first.second), n1 = std::max(n1, entry.first.second);
        }
        width_ = m1 - m0_ + 1;
        height_ = n1 - n0_ + 1;
        // A lattice that fills little of its box (a stray line of dots, strung out along a
        // diagonal) holds no grid worth the memory its box would take: it is left empty.
        if (width_ * height_ > kMaxSparseness * long(lattice.size()) + kSmallBox) {
            width_ = height_ = 0;
        }
        // Counts of lattice points in [m0, m0 + m) x [n0, n0 + n), to test each block at once.
        counts_.assign(std::size_t(width_ + 1) * std::size_t(height_ + 1), 0);
        for (const auto& entry : lattice) {
            count(entry.first.first - m0_ + 1, entry.first.second - n0_ + 1) = 1;
        }
        for (long n = 1; n <= height_; ++n) {
            for (long m = 1; m <= width_; ++m) {
                count(m, n) += count(m - 1, n) + count(m, n - 1) - count(m - 1, n - 1);
            }
        }
    }

    // Whether the block of the extents at offset (m, n) from the box's corner is complete.
    bool complete(long m, long n, long along_m, long along_n) const {
        const long inside = count(m + along_m, n + along_n) - count(m, n + along_n) -
                            count(m + along_m, n) + count(m, n);
        return inside == along_m * along_n;
    }

    // The complete blocks of the given extents, either way round.
    std::vector<Block> blocks(long rows, long cols) const {
        std::vector<Block> found;
        const std::pair<long, long> shapes[2] = {{cols, rows}, {rows, cols}};
        for (int s = 0; s < (rows == cols ? 1 : 2); ++s) {
            const long along_m = shapes[s].first, along_n = shapes[s].second;
            for (long n = 0; n + along_n <= height_; ++n) {
                for (long m = 0; m + along_m <= width_; ++m) {
                    if (complete(m, n, along_m, along_n)) {
                        found.push_back({{m0_ + m, n0_ + n}, along_m, along_n});
                    }
                }
            }
        }
        return found;
    }

    // The extents of the largest complete block (by its number of points).
    std::pair<long, long> largest() const {
        // Row by row, the run of points above each column; the largest rectangle under that
        // histogram, by the usual stack of rising bars.
        std::pair<long, long> best{0, 0};
        std::vector<long> run(std::size_t(width_), 0);
        for (long n = 0; n < height_; ++n) {
            for (long m = 0; m < width_; ++m) {
                run[std::size_t(m)] = complete(m, n, 1, 1) ? run[std::size_t(m)] + 1 : 0;
            }
            std::vector<long> rising;
            for (long m = 0; m <= width_; ++m) {
                const long bar = m < width_ ? run[std::size_t(m)] : 0;
                while (!rising.empty() && run[std::size_t(rising.back())] >= bar) {
                    const long tall = run[std::size_t(rising.back())];
                    rising.pop_back();
                    const long wide = rising.empty() ? m : m - rising.back() - 1;
                    if (tall * wide > best.first * best.second) best = {wide, tall};
                }
                rising.push_back(m);
            }
        }
        return best;
    }

    // Whether the lattice fills its box: a grid of its own.
    bool full() const { return width_ > 0 && count(width_, height_) == width_ * height_; }

private:
    long count(long m, long n) const {
        return counts_[std::size_t(n) * std::size_t(width_ + 1) + std::size_t(m)];
    }
    long& count(long m, long n) {
        return counts_[std::size_t(n) * std::size_t(width_ + 1) + std::size_t(m)];
    }

    static constexpr long kMaxSparseness = 4;
    static constexpr long kSmallBox = 4096;

    long m0_, n0_, width_, height_;
    std::vector<long> counts_;
};

// The block's dots in the documented order.
std::vector<int> ordered(const Lattice& lattice, const std::vector<Dot>& dots, const Block& block,
                         int rows, int cols) {
    const auto dot_at = [&](long m, long n) { return lattice.at({m, n}).dot; };
    const long m_end = block.corner.first + block.along_m - 1;
    const long n_end = block.corner.second + block.along_n - 1;
    Key first = block.corner;
    for (const Key& corner :
         {Key{m_end, block.corner.second}, Key{block.corner.first, n_end}, Key{m_end, n_end}}) {
        const Eigen::Vector2d a = dots[dot_at(corner.first, corner.second)].centre;
        const Eigen::Vector2d b = dots[dot_at(first.first, first.second)].centre;
        if (a.x() + a.y() < b.x() + b.y() || (a.x() + a.y() == b.x() + b.y() && a.y() < b.y())) {
            first = corner;
        }
    }
    const long dm = first.first == block.corner.first ? 1 : -1;
    const long dn = first.second == block.corner.second ? 1 : -1;
    bool rows_along_m;
    if (rows != cols) {
        rows_along_m = block.along_m == cols;
    } else {
        const Eigen::Vector2d origin = dots[dot_at(first.first, first.second)].centre;
        const Eigen::Vector2d along_m =
            dots[dot_at(first.first + dm, first.second)].centre - origin;
        const Eigen::Vector2d along_n =
            dots[dot_at(first.first, first.second + dn)].centre - origin;
        rows_along_m =
            std::abs(along_m.x()) * along_n.norm() >= std::abs(along_n.x()) * along_m.norm();
    }
    std::vector<int> order;
    order.reserve(std::size_t(rows) * std::size_t(cols));
    for (long r = 0; r < rows; ++r) {
        for (long c = 0; c < cols; ++c) {
            const long m = first.first + dm * (rows_along_m ? c : r);
            const long n = first.second + dn * (rows_along_m ? r : c);
            order.push_back(dot_at(m, n));
        }
    }
    return order;
}

double median_size(const std::vector<Dot>& dots) {
    std::vector<double> sizes;
    for (const auto& dot : dots) sizes.push_back(dot.size);
    std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
    return sizes[sizes.size() / 2];
}

std::string grid_text(long a, long b) { return std::to_string(a) + " x " + std::to_string(b); }

}  // namespace

bool arrange_grid(const std::vector<Dot>& dots, int rows, int cols, std::vector<int>* order,
                  std::string* why) {
    const std::string found = "found " + std::to_string(dots.size()) + " dots";
    const std::string wanted = "grid of " + grid_text(rows, cols);
    if (dots.empty()) {
        *why = found + " but no " + wanted + " among them";
        return false;
    }
    Eigen::Vector2d low = dots[0].centre, high = dots[0].centre;
    for (const auto& dot : dots) {
        low = low.cwiseMin(dot.centre);
        high = high.cwiseMax(dot.centre);
    }
    const DotIndex index(dots, 4 * median_size(dots) + 1);
    const double reach = (high - low).norm() + 1;
    std::vector<bool> visited(dots.size(), false);
    std::pair<long, long> largest{0, 0};
    bool ambiguous = false;
    std::vector<int> found_set;  // the dots of the grid found, sorted
    bool several = false;
    for (int seed = 0; seed < int(dots.size()); ++seed) {
        if (visited[seed]) continue;
        visited[seed] = true;
        // The seed's lattice is the one that takes in the most dots: a pair of steps that spans
        // a coarser lattice (two steps at once, or a step and a diagonal) takes in fewer.
        Lattice lattice;
        double cell = 0;
        for (const Steps& steps : seed_steps(dots, index, seed, reach)) {
            Lattice grown = grow(dots, index, seed, steps.first, steps.second);
            const double area = std::abs(cross(steps.first, steps.second));
            if (grown.size() > lattice.size() || (grown.size() == lattice.size() && area < cell)) {
                lattice = std::move(grown);
                cell = area;
            }
        }
        const Occupancy occupancy(lattice);
        const std::vector<Block> blocks = occupancy.blocks(rows, cols);
        ambiguous = ambiguous || blocks.size() > 1;
        const std::pair<long, long> extent = occupancy.largest();
        if (extent.first * extent.second > largest.first * largest.second) largest = extent;
        // The dots of a grid, found or not the one asked for, need seed no other.
        if (blocks.size() == 1 || (occupancy.full() && lattice.size() > 1)) {
            for (const auto& entry : lattice) visited[entry.second.dot] = true;
        }
        if (blocks.size() != 1) continue;
        std::vector<int> grid = ordered(lattice, dots, blocks[0], rows, cols);
        std::vector<int> set = grid;
        std::sort(set.begin(), set.end());
        if (found_set.empty()) {
            found_set = set;
            *order = std::move(grid);
        } else if (set != found_set) {
            several = true;
        }
    }
    if (!found_set.empty() && !several && !ambiguous) return true;
    const std::string largest_text =
        grid_text(std::min(largest.first, largest.second), std::max(largest.first, largest.second));
    if (ambiguous || several) {
        *why = found + " but no single " + wanted + ": they hold several" +
               (largest.first * largest.second > 1
                    ? " (the largest grid they form is " + largest_text + ")"
                    : "");
    } else if (largest.first * largest.second > 1) {
        *why = found + " but no " + wanted + " among them; the largest grid they form is " +
               largest_text;
    } else {
        *why = found + " but no " + wanted + " among them";
    }
    return false;
}

}  // namespace qobemu::vision
