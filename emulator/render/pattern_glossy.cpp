/*
 * Builds, for a traced view, the lists of mirrored spots that pixels on glossy surfaces add to
 * their recordings. Two parallel passes share a coarse grid: the first traces its pixels, and the
 * second, which needs the whole grid filled, visits every pixel and copies, interpolates or traces
 * its spots. The second pass then packs each row's spots into one vector, with a start index per
 * pixel that the reader uses to find its range.
 */
#include "render/pattern_glossy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/lobe_tracer.h"
#include "render/parallel.h"
#include "scene/objects.h"
#include "scene/scene.h"

namespace qobemu {
namespace camera {
namespace {

// Neighbours on the grid whose ranges differ by more than this share of the pixel's are a depth
// step, across which nothing is interpolated.
constexpr double kStep = 0.01;

// Whether pixel i's surface has a glossy material.
bool glossy(const scene::Scene& scene, const Surface& s) {
    // A negative object index marks a pixel with no object; testing it first keeps the cast from
    // turning it into a huge index.
    return s.object >= 0 && scene.object(std::size_t(s.object)).material().glossy();
}

// Whether two pixels' sources lie on the same objects, in the same order.
bool alike(const PixelSources& a, const PixelSources& b) {
    // Spots are paired by position when interpolated, so order matters as well as the set of
    // objects. Two pixels with no spots are alike, and what lies between them gets none.
    if (a.count != b.count) return false;
    for (int k = 0; k < a.count; ++k) {
        if (a.object[k] != b.object[k]) return false;
    }
    return true;
}

// Pixels apart (each way) of the traced ones.
constexpr int kSpacing = 4;

// The traced pixels: every kSpacing-th one each way (row and column multiples of kSpacing), from
// which the others are interpolated.
class Grid {
public:
    // Rounds up so that a partial last step still has its traced pixel: a width of 10 gives 3
    // cells, for columns 0, 4 and 8.
    Grid(int width, int height)
        : width_((width + kSpacing - 1) / kSpacing), height_((height + kSpacing - 1) / kSpacing) {
        cells_.resize(std::size_t(width_) * height_);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    PixelSources& at(int u, int v) {
        return cells_[std::size_t(v / kSpacing) * width_ + u / kSpacing];
    }
    const PixelSources& at(int u, int v) const {
        return cells_[std::size_t(v / kSpacing) * width_ + u / kSpacing];
    }

private:
    int width_, height_;
    std::vector<PixelSources> cells_;
};

// Pixel (u, v)'s sources from the traced pixels around it, when all of them see its own object
// without a depth step and mirror the same objects: false where they do not, and the pixel is
// traced itself.
bool interpolate(const Geometry& g, const Grid& grid, int u, int v, PixelSources* out) {
    const int u0 = u - u % kSpacing, v0 = v - v % kSpacing;
    // On a traced column or row both corners coincide, so no neighbour further on is needed: u = 8
    // gives u0 = u1 = 8, while u = 6 gives 4 and 8.
    const int u1 = u % kSpacing ? u0 + kSpacing : u0, v1 = v % kSpacing ? v0 + kSpacing : v0;
    // Pixels past the last traced column or row have no corner on that side: in a width of 10, u =
    // 9 would need column 12.
    if (u1 >= g.width || v1 >= g.height) return false;
    const Surface& s = g.surfaces[std::size_t(v) * g.width + u];
    const int us[2] = {u0, u1}, vs[2] = {v0, v1};
    const double a = double(u - u0) / kSpacing, b = double(v - v0) / kSpacing;
    // In the order of us[k % 2], vs[k / 2], summing to 1: a = 0.25, b = 0.5 gives 0.375, 0.125,
    // 0.375, 0.125.
    const double weights[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
    const PixelSources* corner[4];
    for (int k = 0; k < 4; ++k) {
        const int cu = us[k % 2], cv = vs[k / 2];
        const Surface& c = g.surfaces[std::size_t(cv) * g.width + cu];
        // The negated comparison also rejects a NaN range. As the caller passes only glossy
        // pixels, a corner on the same object is glossy too, so its grid cell was traced and is
        // not just empty by default.
        if (c.object != s.object || !(std::abs(c.range - s.range) <= kStep * s.range)) {
            return false;
        }
        corner[k] = &grid.at(cu, cv);
        if (!alike(*corner[k], *corner[0])) return false;
    }
    *out = PixelSources();
    out->count = corner[0]->count;
    for (int j = 0; j < out->count; ++j) {
        double x = 0.0, y = 0.0, sigma = 0.0, weight[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 4; ++k) {
            const GlossyLight::Source& c = corner[k]->at[j];
            x += weights[k] * c.x;
            y += weights[k] * c.y;
            sigma += weights[k] * c.sigma;
            for (int ch = 0; ch < 3; ++ch) weight[ch] += weights[k] * c.weight[ch];
        }
        GlossyLight::Source& o = out->at[j];
        o.x = x;
        o.y = static_cast<float>(y);
        o.sigma = static_cast<float>(sigma);
        for (int ch = 0; ch < 3; ++ch) o.weight[ch] = static_cast<float>(weight[ch]);
        out->object[j] = corner[0]->object[j];
    }
    return true;
}

}  // namespace

GlossyLight::GlossyLight(const Optics& optics, const World& world, const Geometry& g,
                         double focus_mm) {
    const scene::Scene& scene = *world.scene;
    const LobeTracer tracer(optics, world, g, focus_mm);
    const std::size_t width = std::size_t(g.width);
    Grid grid(g.width, g.height);
    // These are rows of the grid, not of the image; each band writes only its own cells.
    for_rows(grid.height(), [&](int first, int end) {
        std::vector<std::size_t> pixels;
        std::vector<PixelSources> traced;
        for (int j = first; j < end; ++j) {
            const int v = kSpacing * j;
            pixels.clear();
            for (int u = 0; u < g.width; u += kSpacing) {
                const std::size_t i = std::size_t(v) * width + u;
                if (glossy(scene, g.surfaces[i])) pixels.push_back(i);
            }
            traced.resize(pixels.size());
            tracer.trace(pixels, false, traced.data());
            for (std::size_t k = 0; k < pixels.size(); ++k) {
                grid.at(int(pixels[k] % width), v) = traced[k];
            }
        }
    });

    width_ = width;
    first_.assign(width * std::size_t(g.height), 0);
    rows_.resize(std::size_t(g.height));
    for_rows(g.height, [&](int first, int end) {
        std::vector<std::size_t> pixels;
        std::vector<PixelSources> traced;
        std::vector<PixelSources> found(width);
        for (int v = first; v < end; ++v) {
            pixels.clear();
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * width + u;
                // The buffer is reused from row to row, so the previous row's spots must be
                // cleared even where the pixel is not glossy.
                found[std::size_t(u)] = PixelSources();
                if (!glossy(scene, g.surfaces[i])) continue;
                if (u % kSpacing == 0 && v % kSpacing == 0) {
                    found[std::size_t(u)] = grid.at(u, v);
                } else if (!interpolate(g, grid, u, v, &found[std::size_t(u)])) {
                    pixels.push_back(i);
                }
            }
            traced.resize(pixels.size());
            tracer.trace(pixels, true, traced.data());
            for (std::size_t k = 0; k < pixels.size(); ++k) found[pixels[k] % width] = traced[k];
            std::vector<Source>& row = rows_[std::size_t(v)];
            for (std::size_t u = 0; u < width; ++u) {
                // Taken before the pixel's spots are appended, so a pixel without any has an empty
                // range: counts of 2, 0 and 3 give starts 0, 2 and 2, and the row's size, 5, ends
                // the last.
                first_[std::size_t(v) * width + u] = static_cast<std::uint32_t>(row.size());
                row.insert(row.end(), found[u].at, found[u].at + found[u].count);
            }
            row.shrink_to_fit();
        }
    });
}

bool has_glossy(const scene::Scene& scene) {
    for (std::size_t i = 0; i < scene.object_count(); ++i) {
        if (scene.object(i).material().glossy()) return true;
    }
    return false;
}

std::unique_ptr<const GlossyLight> glossy_light(const Optics& optics, const World& world,
                                                const Geometry& geometry, double focus_mm) {
    // The test covers the scene's materials, not the view: a glossy object out of sight still
    // yields an object, with empty rows.
    if (!world.scene || !has_glossy(*world.scene)) return nullptr;
    return std::make_unique<const GlossyLight>(optics, world, geometry, focus_mm);
}

}  // namespace camera
}  // namespace qobemu
