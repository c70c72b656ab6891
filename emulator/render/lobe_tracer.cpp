#include "render/lobe_tracer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/pattern_light.h"
#include "scene/objects.h"
#include "scene/scene.h"

namespace qobemu {
namespace camera {
namespace {

using Eigen::Vector3d;
using Source = GlossyLight::Source;

// The visible normals every pixel samples, Hammersley's points: u1 = (k + 1/2) / n spreads the
// radii evenly over the lobe, u2 the radical inverse of k turns each as far from the others as
// it can, shifted by 1 / 2n off the axes so that no two lie on one line through the mirror
// direction.
std::vector<scene::Material::DiscPoint> hammersley_points(int n) {
    std::vector<scene::Material::DiscPoint> points;
    for (int k = 0; k < n; ++k) {
        double inverse = 0.0, digit = 0.5;
        for (int bits = k; bits > 0; bits >>= 1, digit /= 2) inverse += (bits & 1) * digit;
        const double u2 = inverse + 0.5 / n;
        points.push_back(scene::Material::disc_point((k + 0.5) / n, u2 - std::floor(u2)));
    }
    return points;
}
// Spots of one object whose centres lie closer than this (projector px) are one spot.
constexpr double kMergeGap = 1.0;
// A mirrored spot met at grazing incidence stays finite.
constexpr double kGrazingCosine = 0.1;
// Below this a source's light is lost in any sensor's noise (p_c, grey levels per unit of E0).
constexpr double kFaintest = 1e-6;

// One traced sample of a pixel's lobe that met a lit surface.
struct Sample {
    std::int32_t object;
    double x, y;      // projector coordinate
    double variance;  // of its spot (projector px^2)
    Vector3d weight;  // per channel
    double strength;  // the channels' mean weight
};

// A ray that met a surface the projector faces: how it lights it, and its shadow ray (-1 where
// the camera's view saw the point lit).
struct Lit {
    int ray;
    double light;
    Vector3d towards;  // the projector's centre, from the point
    int shadow_ray;
};

// What one call needs while its lobes are traced, kept per thread.
struct Scratch {
    std::vector<Vector3d> origins, directions, weights;
    std::vector<double> spread;  // per ray: the angular variance each sample stands for
    std::vector<int> pixel;      // per ray: which of the pixels
    std::vector<scene::Hit> hits;
    std::vector<Lit> lit;  // in the rays' order
    std::vector<Vector3d> shadow_origins, shadow_directions;
    std::vector<double> shadow_lengths;
    std::vector<std::uint8_t> blocked;  // per shadow ray
    std::vector<Sample> samples;
};

constexpr int kUnseen = 0, kSeenLit = 1, kSeenShadowed = 2;
// How far along its pixel's ray a point may lie from the surface the pixel sees, in pixel
// footprints, for the pixel to vouch for the projector's light on it (a surface slanted 75 degrees
// away from the camera moves that far along the ray across one pixel).
constexpr double kSeenFootprints = 4.0;

// A spot with the moments of samples [first, end): their weighted mean coordinate, and as wide
// as their spread plus what each stands for.
struct Spot {
    GlossyLight::Source source;
    std::int32_t object;
    double strength;
};

Spot spot_of(const std::vector<Sample>& samples, std::size_t first, std::size_t end) {
    double total = 0.0, x = 0.0, y = 0.0;
    Vector3d weight = Vector3d::Zero();
    for (std::size_t k = first; k < end; ++k) {
        const Sample& s = samples[k];
        total += s.strength;
        x += s.strength * s.x;
        y += s.strength * s.y;
        weight += s.weight;
    }
    x /= total, y /= total;
    double variance = 0.0;
    for (std::size_t k = first; k < end; ++k) {
        const Sample& s = samples[k];
        variance += s.strength * ((s.x - x) * (s.x - x) + s.variance);
    }
    Spot out{Source(), samples[first].object, total};
    out.source.x = x;
    out.source.y = static_cast<float>(y);
    out.source.sigma = static_cast<float>(std::sqrt(variance / total));
    for (int c = 0; c < 3; ++c) out.source.weight[c] = static_cast<float>(weight[c]);
    return out;
}

// The pixel's samples as at most kSourcesPerPixel spots, the strongest. Each object's samples,
// in order of their projector column, are cut into kSourcesPerPixel runs of as many samples
// each, so that a wide lobe's light is read where it falls rather than at one mean; runs whose
// centres lie within kMergeGap of each other (a polished lobe) are one spot.
void make_sources(std::vector<Sample>* samples, PixelSources* out) {
    std::sort(samples->begin(), samples->end(), [](const Sample& a, const Sample& b) {
        return a.object != b.object ? a.object < b.object : a.x < b.x;
    });
    std::vector<Spot> spots;
    for (std::size_t first = 0; first < samples->size();) {
        std::size_t end = first;
        while (end < samples->size() && (*samples)[end].object == (*samples)[first].object) ++end;
        const std::size_t count = end - first;
        const std::size_t runs = std::min<std::size_t>(count, GlossyLight::kSourcesPerPixel);
        std::size_t start = first;  // of the spot being made
        Spot current = spot_of(*samples, first, first + count / runs);
        for (std::size_t r = 1; r < runs; ++r) {
            const std::size_t a = first + count * r / runs, b = first + count * (r + 1) / runs;
            const Spot next = spot_of(*samples, a, b);
            if (std::abs(next.source.x - current.source.x) < kMergeGap) {
                current = spot_of(*samples, start, b);
            } else {
                spots.push_back(current);
                current = next;
                start = a;
            }
        }
        spots.push_back(current);
        first = end;
    }
    // The strongest, then back in order of object and column: neighbours list theirs alike.
    std::vector<std::size_t> order(spots.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return spots[a].strength > spots[b].strength;
    });
    while (!order.empty() && (order.size() > std::size_t(GlossyLight::kSourcesPerPixel) ||
                              !(spots[order.back()].strength > kFaintest))) {
        order.pop_back();
    }
    std::sort(order.begin(), order.end());
    out->count = 0;
    for (const std::size_t k : order) {
        out->at[out->count] = spots[k].source;
        out->object[out->count++] = spots[k].object;
    }
}

}  // namespace

LobeTracer::LobeTracer(const Optics& optics, const World& world, const Geometry& geometry,
                       double focus_mm)
    : optics_(optics),
      world_(world),
      geometry_(geometry),
      focus_mm_(focus_mm),
      scene_to_ref_(world.ref_to_scene.inverse()),
      points_(hammersley_points(GlossyLight::kSamples)),
      edge_points_(hammersley_points(GlossyLight::kEdgeSamples)) {}

int LobeTracer::seen_lit(const Vector3d& point_ref, std::int32_t object) const {
    const Pinhole& camera = optics_.cameras.front();
    Eigen::Vector2d uv;
    if (!camera.image(point_ref, &uv)) return kUnseen;
    const int u = static_cast<int>(std::lround(uv.x())), v = static_cast<int>(std::lround(uv.y()));
    if (u < 0 || v < 0 || u >= geometry_.width || v >= geometry_.height) return kUnseen;
    const Surface& s = geometry_.surfaces[std::size_t(v) * geometry_.width + u];
    const double range = point_ref.norm();
    if (s.object != object || !(std::abs(s.range - range) <= kSeenFootprints * range / camera.fx)) {
        return kUnseen;  // the pixel sees another surface, or this one far from the point
    }
    return s.irradiance > 0.0f ? kSeenLit : kSeenShadowed;
}

void LobeTracer::trace(const std::vector<std::size_t>& pixels, bool edge,
                       PixelSources* out) const {
    const std::vector<scene::Material::DiscPoint>& points = edge ? edge_points_ : points_;
    const double n = double(points.size());
    const scene::Scene& scene = *world_.scene;
    const Eigen::Matrix3d& R = world_.ref_to_scene.R;
    thread_local Scratch row;
    row.origins.clear(), row.directions.clear(), row.weights.clear();
    row.spread.clear(), row.pixel.clear();
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        out[p] = PixelSources();
        const Surface& s = geometry_.surfaces[pixels[p]];
        const scene::Material& material = scene.object(std::size_t(s.object)).material();
        const double* d = geometry_.rays->at(pixels[p]);
        const Vector3d ray(d[0], d[1], d[2]);
        const Vector3d point = world_.ref_to_scene.apply(s.range * ray);
        const Vector3d normal = R * Vector3d(s.normal[0], s.normal[1], s.normal[2]);
        const Vector3d to_camera = -(R * ray);
        const std::size_t start = row.directions.size();
        Vector3d mean = Vector3d::Zero();
        const scene::Material::View view = material.view(normal, to_camera);
        if (!view.seen) continue;
        for (const scene::Material::DiscPoint& disc : points) {
            Vector3d to_light, weight;
            if (!material.sample(view, disc, &to_light, &weight)) continue;
            row.origins.push_back(point);
            row.directions.push_back(to_light);
            row.weights.push_back(weight / n);
            row.pixel.push_back(int(p));
            mean += to_light;
        }
        const std::size_t count = row.directions.size() - start;
        if (count == 0) continue;
        mean /= double(count);
        double spread = 0.0;
        for (std::size_t k = start; k < row.directions.size(); ++k) {
            spread += (row.directions[k] - mean).squaredNorm();
        }
        // n strata of a uniform spread keep 1 / (n - 1) of what their centres spread.
        row.spread.resize(row.directions.size(), spread / double(count) / (n - 1.0));
    }
    const std::size_t rays = row.directions.size();
    row.hits.resize(rays);
    scene.intersect_each(row.origins.data(), row.directions.data(), rays, kShadowEpsilon,
                         std::numeric_limits<double>::infinity(), row.hits.data());
    // Of the rays that meet a surface the projector faces, those the camera's own view sees lit
    // keep its word for it; a shadow ray decides for the others.
    row.lit.clear();
    row.shadow_origins.clear(), row.shadow_directions.clear(), row.shadow_lengths.clear();
    for (std::size_t r = 0; r < rays; ++r) {
        const scene::Hit& hit = row.hits[r];
        if (hit.object < 0) continue;
        Lit lit{int(r), 0.0, Vector3d::Zero(), -1};
        double distance = 0.0;
        const Vector3d point_ref = scene_to_ref_.apply(hit.point);
        lit.light = unshadowed_light(optics_, world_, point_ref, hit, &lit.towards, &distance);
        if (!(lit.light > 0.0)) continue;
        const int seen = seen_lit(point_ref, hit.object);
        if (seen == kSeenShadowed) continue;
        if (seen == kUnseen) {
            lit.shadow_ray = int(row.shadow_origins.size());
            row.shadow_origins.push_back(hit.point);
            row.shadow_directions.push_back(lit.towards);
            row.shadow_lengths.push_back(distance - kShadowEpsilon);
        }
        row.lit.push_back(lit);
    }
    row.blocked.resize(row.shadow_origins.size());
    scene.blocked_many(row.shadow_origins.data(), row.shadow_directions.data(),
                       row.shadow_origins.size(), kShadowEpsilon, row.shadow_lengths.data(),
                       row.blocked.data());

    // Shadow rays follow their rays' order, and rays their pixels'.
    std::size_t k = 0;
    for (std::size_t r = 0; r < rays;) {
        const int p = row.pixel[r];
        row.samples.clear();
        for (; r < rays && row.pixel[r] == p; ++r) {
            if (k >= row.lit.size() || std::size_t(row.lit[k].ray) != r) continue;
            const Lit& lit = row.lit[k++];
            if (lit.shadow_ray >= 0 && row.blocked[std::size_t(lit.shadow_ray)]) continue;
            const scene::Hit& hit = row.hits[r];
            const scene::Material& other = scene.object(std::size_t(hit.object)).material();
            const Vector3d reflectance =
                other.reflectance(hit.reflectance, hit.normal, lit.towards, -row.directions[r]);
            const Vector3d weight = row.weights[r].cwiseProduct(reflectance) * lit.light;
            const double strength = weight.mean();
            if (!(strength > 0.0)) continue;
            const Vector3d q = optics_.ref_to_projector.apply(scene_to_ref_.apply(hit.point));
            const Eigen::Vector2d xy = optics_.projector.project(q);
            if (!std::isfinite(xy.x()) || !std::isfinite(xy.y())) continue;
            const double incidence =
                std::max(std::abs(hit.normal.dot(row.directions[r])), kGrazingCosine);
            const double facing = hit.normal.dot(lit.towards);
            const double spot = hit.t * std::sqrt(row.spread[r]) * facing / incidence *
                                optics_.projector.fx / q.norm();
            const double defocus = projector_defocus(focus_mm_, q.norm());
            row.samples.push_back(Sample{hit.object, xy.x(), xy.y(),
                                         spot * spot + defocus * defocus, weight, strength});
        }
        make_sources(&row.samples, &out[p]);
    }
}

}  // namespace camera
}  // namespace qobemu
