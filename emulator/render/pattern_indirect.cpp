/*
 * Computes the one-bounce light between diffuse surfaces in a camera's view, in stages that must
 * run in order. The constructor cuts the view into tiles, builds patches from sampled pixels and
 * links the pairs that see each other with form factors. illuminate() then gathers the patches'
 * own light for a set of patterns and carries it over those links. add() finally interpolates the
 * received light to one pixel and scales it by that pixel's reflectance. The same tent weights and
 * the same hashed sample pixels serve building and gathering, so a patch's light sum and its area
 * refer to the same pixels.
 */
#include "render/pattern_indirect.h"

#include <algorithm>
#include <cmath>

#include "render/noise.h"
#include "render/parallel.h"
#include "scene/scene.h"

namespace qobemu {
namespace camera {
namespace {

using Eigen::Vector3d;

// Together with kPatchesPerTile this bounds the transport work, which is quadratic in patches: at
// most 1024 x 4 = 4096 patches, hence 8,386,560 pairs to test.
constexpr int kMostTiles = 1024;
constexpr std::size_t kPatchesPerTile = 4;
constexpr std::size_t kChunk = 64;  // patterns added at a time
// Pixels across a tile that make its patches, at least: from tiles of 24 px on, one pixel per
// block of stride x stride stands for the block.
constexpr int kSamplesAcrossTile = 12;
constexpr double kBounceEpsilon = 1e-3;  // mm: a shadow ray never meets its own ends
// A surface seen at grazing incidence: its pixels' areas stay finite.
constexpr double kGrazingCosine = 0.1;

// The smallest tile (px) that cuts the image into at most kMostTiles tiles.
int tile_size(int width, int height) {
    // The square root ignores that partial tiles at the right and bottom edges count whole, so it
    // can come out too small and the loop below enlarges it. For 1280 x 1024 it gives 35, which
    // makes 37 x 30 = 1110 tiles; 36 makes 36 x 29 = 1044; 37 makes 35 x 28 = 980 and is taken.
    int tile = std::max(1, static_cast<int>(std::sqrt(double(width) * height / kMostTiles)));
    auto tiles = [&](int t) { return double((width + t - 1) / t) * ((height + t - 1) / t); };
    while (tiles(tile) > kMostTiles) ++tile;
    return tile;
}

// The area (mm^2) of the surface that pixel i sees, within the camera's fx and fy.
double pixel_area(const Geometry& g, std::size_t i, double fx, double fy) {
    const Surface& s = g.surfaces[i];
    const double* d = g.rays->at(i);
    const double cosine = std::abs(s.normal[0] * d[0] + s.normal[1] * d[1] + s.normal[2] * d[2]);
    // For a unit ray, a pixel of 1/fx by 1/fy on the plane z = 1 lies 1/d_z away and is tilted by
    // d_z, which leaves d_z cubed over fx fy as its solid angle.
    const double solid_angle = d[2] * d[2] * d[2] / (fx * fy);
    // The area grows with the square of the range and with the tilt, the latter at most tenfold
    // because of the cosine's floor.
    return s.range * s.range * solid_angle / std::max(cosine, kGrazingCosine);
}

// The range is measured along the ray, not along z, so it scales all three components.
Vector3d surface_point(const Geometry& g, std::size_t i) {
    const double* d = g.rays->at(i);
    const double t = g.surfaces[i].range;
    return Vector3d(t * d[0], t * d[1], t * d[2]);
}

Vector3d surface_normal(const Surface& s) {
    return Vector3d(s.normal[0], s.normal[1], s.normal[2]);
}

// The tent weights of every coordinate below `size` over `count` centres a tile apart: one or two
// (centre, weight) each.
std::vector<PatternIndirect::Tent> tents(int size, int tile, int count) {
    std::vector<PatternIndirect::Tent> out(std::size_t(std::max(size, 0)));
    for (int at = 0; at < size; ++at) {
        PatternIndirect::Tent& t = out[std::size_t(at)];
        // The position in units of tiles, counted from the first tile's centre. With 10 px tiles,
        // pixel 12 gives 0.75: weight 0.25 for centre 0 and 0.75 for centre 1.
        const double f = (at + 0.5) / tile - 0.5;
        const int low = static_cast<int>(std::floor(f));
        // Before the first centre or past the last one there is no second neighbour, so the
        // nearest centre takes the full weight. The weights of a coordinate thus sum to 1 at the
        // borders too.
        if (low < 0 || low + 1 >= count) {
            t.centre[0] = std::clamp(low, 0, count - 1);
            t.weight[0] = 1.0;
            t.count = 1;
            continue;
        }
        const double a = f - low;
        t.centre[t.count] = low, t.weight[t.count++] = 1.0 - a;
        // A pixel exactly on a centre, such as pixel 18 of a 37 px tile, gets one entry only; no
        // share ever has weight zero.
        if (a > 0.0) t.centre[t.count] = low + 1, t.weight[t.count++] = a;
    }
    return out;
}

}  // namespace

// Keeps a reference to the geometry, which must outlive this object, and takes fx and fy from the
// first camera, so the optics must hold at least one. The order matters: the tile size sets the
// stride and the grid, the tents need the grid, and find_patches() needs the tents through
// shares().
PatternIndirect::PatternIndirect(const Optics& optics, const World& world, const Geometry& g)
    : geometry_(g), fx_(optics.cameras.front().fx), fy_(optics.cameras.front().fy) {
    tile_ = tile_size(g.width, g.height);
    stride_ = std::max(1, tile_ / kSamplesAcrossTile);
    tiles_x_ = (g.width + tile_ - 1) / tile_;
    tiles_y_ = (g.height + tile_ - 1) / tile_;
    across_ = tents(g.width, tile_, tiles_x_);
    down_ = tents(g.height, tile_, tiles_y_);
    find_patches();
    find_transport(world);
}

// Multiplies the row and column tents into one to four shares, whose weights sum to 1. Tiles are
// numbered row by row.
int PatternIndirect::shares(int u, int v, Share out[4]) const {
    const Tent& x = across_[std::size_t(u)];
    const Tent& y = down_[std::size_t(v)];
    int n = 0;
    for (int b = 0; b < y.count; ++b) {
        for (int a = 0; a < x.count; ++a) {
            out[n++] = Share{y.centre[b] * tiles_x_ + x.centre[a], x.weight[a] * y.weight[b]};
        }
    }
    return n;
}

// A linear search suffices because a tile holds at most kPatchesPerTile patches. An object can be
// missing from a tile even where its pixels lie nearby, since find_patches() drops the smallest
// ones, so callers must handle -1.
int PatternIndirect::patch_of(int tile, std::int32_t object) const {
    for (std::uint32_t p = first_of_tile_[tile]; p < first_of_tile_[tile + 1]; ++p) {
        if (patches_[p].object == object) return static_cast<int>(p);
    }
    return -1;
}

void PatternIndirect::gather_samples(int phase,
                                     const std::function<void(int u, int v)>& visit) const {
    // The number of tile rows congruent to phase modulo 3. With 28 tile rows the phases get 10, 9
    // and 9. Three is the least spacing that works: a pixel in tile row r adds to rows r - 1 to r
    // + 1, and one in row r + 3 starts at r + 2.
    const int rows = (tiles_y_ - phase + 2) / 3;
    for_rows(
        rows,
        [&](int first, int end) {
            for (int j = first; j < end; ++j) {
                const int tile_row = 3 * j + phase;
                const int last = std::min(geometry_.height, (tile_row + 1) * tile_);
                for (int v = tile_row * tile_; v < last; ++v) {
                    const int by = v / stride_;
                    for (int bx = 0; bx * stride_ < geometry_.width; ++bx) {
                        // The hash depends on the block's position alone, so each call picks the
                        // same pixels. Its remainder gives the row within the block and the next
                        // digit in base stride_ the column.
                        const std::uint64_t h = mix64((std::uint64_t(by) << 32) | unsigned(bx));
                        // A block may straddle two tile rows, so the walk goes by pixel row and
                        // takes a block only on the row where its chosen pixel lies. A choice
                        // beyond the image's edge is dropped, and that block contributes nothing.
                        if (by * stride_ + int(h % stride_) != v) continue;
                        const int u = bx * stride_ + int(h / stride_ % stride_);
                        if (u < geometry_.width) visit(u, v);
                    }
                }
            }
        },
        1);
}

// Accumulates candidate patches per tile and object over the sampled pixels, then keeps the
// largest few of each tile and packs them into one array.
void PatternIndirect::find_patches() {
    const Geometry& g = geometry_;
    std::vector<std::vector<Patch>> found(std::size_t(tiles_x_) * tiles_y_);
    for (int phase = 0; phase < 3; ++phase) {
        gather_samples(phase, [&](int u, int v) {
            const std::size_t i = std::size_t(v) * g.width + u;
            const Surface& s = g.surfaces[i];
            if (s.object < 0) return;
            const double area = pixel_area(g, i, fx_, fy_);
            Share share[4];
            const int n = shares(u, v, share);
            for (int k = 0; k < n; ++k) {
                std::vector<Patch>& here = found[share[k].tile];
                auto p = std::find_if(here.begin(), here.end(),
                                      [&](const Patch& q) { return q.object == s.object; });
                if (p == here.end()) {
                    here.emplace_back();
                    // Growing the list may move its elements, so the iterator is taken afresh.
                    p = here.end() - 1;
                    p->object = s.object;
                }
                const double w = share[k].weight * area;
                p->area += w;
                p->facing += w * surface_normal(s);
                const int tx = share[k].tile % tiles_x_, ty = share[k].tile / tiles_x_;
                const double du = u - ((tx + 0.5) * tile_ - 0.5);
                const double dv = v - ((ty + 0.5) * tile_ - 0.5);
                const double d2 = du * du + dv * dv;
                // The strict comparison keeps the first pixel visited among equally near ones, and
                // the visiting order within a tile is fixed, so the representative point does not
                // vary with threads.
                if (p->pixel < 0 || d2 < p->distance_squared) {
                    p->pixel = static_cast<std::int32_t>(i);
                    p->distance_squared = d2;
                }
            }
        });
    }
    // Starts with a single 0 and gains one end per tile, so tile t owns the range from entry t to
    // entry t + 1; an empty tile has equal bounds.
    first_of_tile_.assign(1, 0);
    for (std::vector<Patch>& here : found) {
        // Being stable, the sort settles equal areas by the order in which the objects were found,
        // which keeps the cut below reproducible.
        std::stable_sort(here.begin(), here.end(),
                         [](const Patch& a, const Patch& b) { return a.area > b.area; });
        if (here.size() > kPatchesPerTile) here.resize(kPatchesPerTile);
        std::sort(here.begin(), here.end(),
                  [](const Patch& a, const Patch& b) { return a.object < b.object; });
        for (Patch& p : here) {
            // Each sample stands for its whole block, so a stride of 3 multiplies the sums by 9.
            // illuminate() applies the same factor to the light, so the two cancel in the mean.
            p.area *= stride_ * stride_;
            p.facing *= stride_ * stride_;
            p.point = surface_point(g, std::size_t(p.pixel));
            p.normal = surface_normal(g.surfaces[std::size_t(p.pixel)]);
            patches_.push_back(p);
        }
        first_of_tile_.push_back(static_cast<std::uint32_t>(patches_.size()));
    }
}

// Tests each unordered pair once, from its lower index, and casts one shadow ray for both
// directions. The surviving pairs are then flattened into per-receiver lists.
void PatternIndirect::find_transport(const World& world) {
    struct Pair {
        std::uint32_t sender;
        double towards, back;  // form factors receiver <- sender and sender <- receiver
    };
    const std::size_t n = patches_.size();
    std::vector<std::vector<Pair>> pairs(n);
    // A world without a scene (a bare World) has nothing to cast shadow rays at: no pairs.
    for_rows(
        world.scene ? static_cast<int>(n) : 0,
        [&](int first, int end) {
            std::vector<Pair> candidates;
            std::vector<Vector3d> origins, directions;
            std::vector<double> lengths;
            std::vector<std::uint8_t> blocked;
            for (int r = first; r < end; ++r) {
                const Patch& a = patches_[r];
                candidates.clear();
                origins.clear();
                directions.clear();
                lengths.clear();
                for (std::size_t s = std::size_t(r) + 1; s < n; ++s) {
                    const Patch& b = patches_[s];
                    Vector3d u = b.point - a.point;
                    const double d = u.norm();
                    // The shadow ray is trimmed by the epsilon at either end, so a shorter
                    // distance would leave it no length. This also guards the division below, and
                    // the negated comparison rejects a NaN.
                    if (!(d > 2.0 * kBounceEpsilon)) continue;
                    u /= d;
                    const double cos_a = a.normal.dot(u), cos_b = -b.normal.dot(u);
                    if (!(cos_a > 0.0 && cos_b > 0.0)) continue;
                    const double disc = M_PI * d * d;
                    // The sender's area is taken as seen along the connecting line, from its
                    // summed normals, while the receiver counts by its point's cosine. Two flat
                    // 400 mm^2 patches squarely facing each other 20 mm apart give 400 / (1256.6 +
                    // 400) = 0.24; as the distance shrinks the value tends to 1 instead of growing
                    // without bound.
                    const double towards =
                        cos_a * std::max(0.0, -b.facing.dot(u)) / (disc + b.area);
                    const double back = cos_b * std::max(0.0, a.facing.dot(u)) / (disc + a.area);
                    if (!(towards > 0.0 || back > 0.0)) continue;
                    candidates.push_back(Pair{static_cast<std::uint32_t>(s), towards, back});
                    origins.push_back(world.ref_to_scene.apply(a.point));
                    // The points are in the reference frame and the scene has its own, so origin
                    // and direction are both converted. The lengths are passed on unchanged, which
                    // requires R to preserve length.
                    directions.push_back(world.ref_to_scene.R * u);
                    lengths.push_back(d - kBounceEpsilon);
                }
                blocked.resize(candidates.size());
                world.scene->blocked_many(origins.data(), directions.data(), candidates.size(),
                                          kBounceEpsilon, lengths.data(), blocked.data());
                for (std::size_t k = 0; k < candidates.size(); ++k) {
                    if (!blocked[k]) pairs[r].push_back(candidates[k]);
                }
            }
        },
        8);
    // Every pair serves both ways; each receiver lists its senders in patch order.
    first_sender_.assign(n + 1, 0);
    // Counts are stored one place ahead, so that the running sum below turns them into the start
    // of each receiver's list.
    for (std::size_t r = 0; r < n; ++r) {
        for (const Pair& p : pairs[r]) ++first_sender_[r + 1], ++first_sender_[p.sender + 1];
    }
    for (std::size_t r = 0; r < n; ++r) first_sender_[r + 1] += first_sender_[r];
    sender_.resize(first_sender_[n]);
    factor_.resize(first_sender_[n]);
    std::vector<std::uint32_t> next(first_sender_.begin(), first_sender_.end() - 1);
    // Senders come out ascending without a sort: lower-numbered partners of a patch are written on
    // their own earlier turns, higher ones on the patch's turn. A patch linked to 2, 7 and 9
    // receives them in that order if its own index is 5.
    for (std::size_t r = 0; r < n; ++r) {
        for (const Pair& p : pairs[r]) {
            sender_[next[r]] = p.sender;
            factor_[next[r]++] = p.towards;
            sender_[next[p.sender]] = static_cast<std::uint32_t>(r);
            factor_[next[p.sender]++] = p.back;
        }
    }
}

// May be called again with other patterns: the patches and links stay, and the earlier received
// light is replaced. The callback runs on several threads at once, so it must tolerate concurrent
// calls.
void PatternIndirect::illuminate(std::size_t count, const std::array<bool, 3>& channels,
                                 const OwnLight& own) {
    const Geometry& g = geometry_;
    count_ = count;
    channels_.clear();
    for (int c = 0; c < 3; ++c) {
        if (channels[c]) channels_.push_back(c);
    }
    const std::size_t n = patches_.size(), row = channels_.size() * count;
    std::vector<double> radiance(n * row, 0.0);
    for (int phase = 0; phase < 3; ++phase) {
        gather_samples(phase, [&](int u, int v) {
            // Each thread reuses its buffer from pixel to pixel, so the callback must set its
            // entries rather than add to them.
            thread_local std::vector<std::array<double, 3>> light;
            light.resize(count);
            const std::size_t i = std::size_t(v) * g.width + u;
            const Surface& s = g.surfaces[i];
            // An unlit pixel adds no light, yet its area remains in the patch's total, so a
            // half-lit patch correctly averages to about half the radiance.
            if (s.object < 0 || !(s.irradiance > 0.0f)) return;
            own(i, light.data());
            const double area = pixel_area(g, i, fx_, fy_) * stride_ * stride_;
            Share share[4];
            const int m = shares(u, v, share);
            for (int k = 0; k < m; ++k) {
                const int p = patch_of(share[k].tile, s.object);
                if (p < 0) continue;
                const double w = share[k].weight * area;
                double* into = &radiance[std::size_t(p) * row];
                // The pointer runs on through channels and then patterns, the same layout that
                // received_ has and add() indexes.
                for (const int c : channels_) {
                    for (std::size_t q = 0; q < count; ++q) *into++ += w * light[q][c];
                }
            }
        });
    }
    received_.assign(n * row, 0.0);
    for_rows(
        static_cast<int>(n),
        [&](int first, int end) {
            for (int r = first; r < end; ++r) {
                double* into = &received_[std::size_t(r) * row];
                for (std::uint32_t k = first_sender_[r]; k < first_sender_[r + 1]; ++k) {
                    // The gathered radiance is still a sum weighted by area; dividing by the
                    // sender's area makes it the mean.
                    const double f = factor_[k] / patches_[sender_[k]].area;
                    const double* from = &radiance[std::size_t(sender_[k]) * row];
                    for (std::size_t j = 0; j < row; ++j) into[j] += f * from[j];
                }
            }
        },
        16);
}

// Only reads the state illuminate() left; before the first such call count_ is 0 and nothing is
// added.
void PatternIndirect::add(std::size_t i, std::size_t count, std::array<double, 3>* out) const {
    const Surface& s = geometry_.surfaces[i];
    if (s.object < 0 || count_ == 0) return;
    const std::size_t v = i / std::size_t(geometry_.width);
    Share share[4];
    const int m = shares(static_cast<int>(i - v * geometry_.width), static_cast<int>(v), share);
    // The pixel's object's patches around it (their weights), of which those that receive light.
    int patch[4];
    double total = 0.0;
    bool any = false;
    for (int k = 0; k < m; ++k) {
        const int p = patch_of(share[k].tile, s.object);
        // The total includes patches that receive nothing but leaves out tiles with no patch of
        // this object. With weights 0.5, 0.3 and 0.2, where the last tile lacks the object, the
        // total is 0.8 and the factors are 0.625 and 0.375. If the second patch has no senders it
        // counts as dark, and the first keeps its 0.625.
        if (p >= 0) total += share[k].weight;
        const bool receives = p >= 0 && first_sender_[p] < first_sender_[p + 1];
        patch[k] = receives ? p : -1;
        any = any || receives;
    }
    if (!any) return;
    // The row length follows illuminate()'s count_, not the caller's possibly smaller count,
    // because that is how the received light was stored.
    const std::size_t n = std::min(count, count_), row = channels_.size() * count_;
    for (std::size_t j = 0; j < channels_.size(); ++j) {
        const int c = channels_[j];
        // The patches' irradiances, interpolated, a chunk of patterns at a time; then this
        // pixel's reflectance.
        for (std::size_t first = 0; first < n; first += kChunk) {
            const std::size_t size = std::min(kChunk, n - first);
            // The sums start from 0.0, written out in the first term rather than filled in
            // beforehand: clearing a few doubles costs a string store its start-up.
            double e[kChunk];
            bool started = false;
            for (int k = 0; k < m; ++k) {
                if (patch[k] < 0) continue;
                const double f = share[k].weight / total;
                const double* from = &received_[std::size_t(patch[k]) * row + j * count_ + first];
                if (!started) {
                    for (std::size_t q = 0; q < size; ++q) e[q] = 0.0 + f * from[q];
                    started = true;
                    continue;
                }
                for (std::size_t q = 0; q < size; ++q) e[q] += f * from[q];
            }
            // At least one patch receives light here, so the buffer has been filled. The result is
            // added to what the caller already holds in out.
            for (std::size_t q = 0; q < size; ++q) out[first + q][c] += s.reflectance[c] * e[q];
        }
    }
}

}  // namespace camera
}  // namespace qobemu
