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
// Neighbours of a seed tried as its first and second lattice steps.
constexpr int kNeighbours = 6;
constexpr int kFirstSteps = 3;
constexpr int kSecondSteps = 2;
// The second step must be at least this far (sine of the angle) off the first's direction.
constexpr double kMinStepSine = 0.5;

using Key = std::pair<long, long>;  // lattice coordinates (m, n)

double cross(const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
    return a.x() * b.y() - a.y() * b.x();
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
        const long x0 = cell_of(p.x() - radius), x1 = cell_of(p.x() + radius);
        const long y0 = cell_of(p.y() - radius), y1 = cell_of(p.y() + radius);
        for (long y = y0; y <= y1; ++y) {
            for (long x = x0; x <= x1; ++x) {
                const auto cell = cells_.find(key(x, y));
                if (cell == cells_.end()) continue;
                for (const int i : cell->second) {
                    if ((dots_[i].centre - p).norm() <= radius) found.push_back(i);
                }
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
    static std::int64_t key(long x, long y) { return (std::int64_t(x) << 32) ^ (y & 0xffffffff); }

    const std::vector<Dot>& dots_;
    const double cell_;
    std::unordered_map<std::int64_t, std::vector<int>> cells_;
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

// A block of lattice points: its first corner (least m, n) and its extent along m and n.
struct Block {
    Key corner;
    long along_m = 0;
    long along_n = 0;
};

// The complete blocks of the given extents (either way round) in the lattice.
std::vector<Block> complete_blocks(const Lattice& lattice, long rows, long cols) {
    long m0 = 0, m1 = 0, n0 = 0, n1 = 0;
    for (const auto& entry : lattice) {
        m0 = std::min(m0, entry.first.first), m1 = std::max(m1, entry.first.first);
        n0 = std::min(n0, entry.first.second), n1 = std::max(n1, entry.first.second);
    }
    const long width = m1 - m0 + 1, height = n1 - n0 + 1;
    // Counts of lattice points in [m0, m) x [n0, n), to test each block at once.
    std::vector<long> counts(std::size_t(width + 1) * std::size_t(height + 1), 0);
    const auto count_at = [&](long m, long n) -> long& {
        return counts[std::size_t(n) * std::size_t(width + 1) + std::size_t(m)];
    };
    for (const auto& entry : lattice)
        count_at(entry.first.first - m0 + 1, entry.first.second - n0 + 1) = 1;
    for (long n = 1; n <= height; ++n) {
        for (long m = 1; m <= width; ++m) {
            count_at(m, n) += count_at(m - 1, n) + count_at(m, n - 1) - count_at(m - 1, n - 1);
        }
    }
    std::vector<Block> blocks;
    const std::pair<long, long> shapes[2] = {{cols, rows}, {rows, cols}};
    for (int s = 0; s < (rows == cols ? 1 : 2); ++s) {
        const long along_m = shapes[s].first, along_n = shapes[s].second;
        for (long n = 0; n + along_n <= height; ++n) {
            for (long m = 0; m + along_m <= width; ++m) {
                const long inside = count_at(m + along_m, n + along_n) - count_at(m, n + along_n) -
                                    count_at(m + along_m, n) + count_at(m, n);
                if (inside == along_m * along_n) {
                    blocks.push_back({{m0 + m, n0 + n}, along_m, along_n});
                }
            }
        }
    }
    return blocks;
}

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

// The extent of the lattice when it is one complete block (else 0 x 0).
std::pair<long, long> block_extent(const Lattice& lattice) {
    long m0 = 0, m1 = 0, n0 = 0, n1 = 0;
    for (const auto& entry : lattice) {
        m0 = std::min(m0, entry.first.first), m1 = std::max(m1, entry.first.first);
        n0 = std::min(n0, entry.first.second), n1 = std::max(n1, entry.first.second);
    }
    if ((m1 - m0 + 1) * (n1 - n0 + 1) != long(lattice.size())) return {0, 0};
    return {m1 - m0 + 1, n1 - n0 + 1};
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
    const std::string wanted = "a grid of " + grid_text(rows, cols);
    if (dots.size() < std::size_t(rows) * std::size_t(cols)) {
        *why = found + ", too few for " + wanted;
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
    for (int seed = 0; seed < int(dots.size()); ++seed) {
        if (visited[seed]) continue;
        const std::vector<int> near = index.nearest(seed, kNeighbours, reach);
        const Eigen::Vector2d p = dots[seed].centre;
        std::size_t members = 0;
        Lattice kept;
        for (int i = 0; i < std::min<int>(kFirstSteps, int(near.size())); ++i) {
            const Eigen::Vector2d first = dots[near[i]].centre - p;
            int tried = 0;
            for (std::size_t j = 0; j <= near.size() && tried < kSecondSteps; ++j) {
                Eigen::Vector2d second = Eigen::Vector2d::Zero();
                if (j < near.size()) {
                    second = dots[near[j]].centre - p;
                    if (std::abs(cross(first, second)) <
                        kMinStepSine * first.norm() * second.norm())
                        continue;
                } else if (tried > 0) {
                    break;  // a lattice of one line only when no second step offers
                }
                ++tried;
                const Lattice lattice = grow(dots, index, seed, first, second);
                const std::vector<Block> blocks = complete_blocks(lattice, rows, cols);
                if (blocks.size() == 1) {
                    *order = ordered(lattice, dots, blocks[0], rows, cols);
                    return true;
                }
                ambiguous = ambiguous || blocks.size() > 1;
                if (lattice.size() > members) {
                    members = lattice.size();
                    kept = lattice;
                }
            }
        }
        for (const auto& entry : kept) visited[entry.second.dot] = true;
        const std::pair<long, long> extent = block_extent(kept);
        if (extent.first * extent.second > largest.first * largest.second) largest = extent;
    }
    const std::string largest_text = grid_text(largest.second, largest.first);
    if (ambiguous) {
        *why = found + " but no single " + wanted + ": they form a larger grid" +
               (largest.first > 0 ? " of " + largest_text : "") + ", which holds several";
    } else if (largest.first * largest.second > 1) {
        *why = found + " but no " + wanted + " among them; the largest grid they form is " +
               largest_text;
    } else {
        *why = found + " but no " + wanted + " among them";
    }
    return false;
}

}  // namespace qobemu::vision
