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

// The visible normals every pixel samples: the square roots of u1 spread the radii evenly over
// the lobe, and u2 turns each a quarter turn further (Hammersley's points, shifted off the axes
// so that no two lie on one line through the mirror direction).
constexpr double kU1[GlossyLight::kSamples] = {0.125, 0.375, 0.625, 0.875};
constexpr double kU2[GlossyLight::kSamples] = {0.125, 0.625, 0.375, 0.875};
// Of the samples' spread in angle, the share (in variance) each one stands for: the rest of its
// stratum (a stratum's own spread is a third of what the strata's centres spread, in 1-D).
constexpr double kStratumShare = 1.0 / 3.0;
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

// What one call needs while its lobes are traced, kept per thread.
struct Scratch {
    std::vector<Vector3d> origins, directions, weights;
    std::vector<double> spread;  // per ray: the angular variance each sample stands for
    std::vector<int> pixel;      // per ray: which of the pixels
    std::vector<scene::Hit> hits;
    std::vector<Vector3d> shadow_origins, shadow_directions;
    std::vector<double> shadow_lengths, light;
    std::vector<int> shadowed_ray;
    std::vector<std::uint8_t> blocked;
    std::vector<Sample> samples;
};

// The pixel's samples as at most kSourcesPerPixel sources, one per object met, the strongest.
void make_sources(std::vector<Sample>* samples, PixelSources* out) {
    std::stable_sort(samples->begin(), samples->end(),
                     [](const Sample& a, const Sample& b) { return a.object < b.object; });
    struct Group {
        Source source;
        std::int32_t object;
        double strength;
    };
    std::vector<Group> groups;
    for (std::size_t first = 0; first < samples->size();) {
        std::size_t end = first;
        double total = 0.0, x = 0.0, y = 0.0;
        Vector3d weight = Vector3d::Zero();
        while (end < samples->size() && (*samples)[end].object == (*samples)[first].object) {
            const Sample& s = (*samples)[end++];
            total += s.strength;
            x += s.strength * s.x;
            y += s.strength * s.y;
            weight += s.weight;
        }
        if (total > kFaintest) {
            x /= total, y /= total;
            double variance = 0.0;
            for (std::size_t k = first; k < end; ++k) {
                const Sample& s = (*samples)[k];
                variance += s.strength * ((s.x - x) * (s.x - x) + s.variance);
            }
            Group g{Source(), (*samples)[first].object, total};
            g.source.x = x;
            g.source.y = static_cast<float>(y);
            g.source.sigma = static_cast<float>(std::sqrt(variance / total));
            for (int c = 0; c < 3; ++c) g.source.weight[c] = static_cast<float>(weight[c]);
            groups.push_back(g);
        }
        first = end;
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.strength > b.strength; });
    out->count = static_cast<int>(std::min<std::size_t>(groups.size(),
                                                        GlossyLight::kSourcesPerPixel));
    for (int k = 0; k < out->count; ++k) {
        out->at[k] = groups[std::size_t(k)].source;
        out->object[k] = groups[std::size_t(k)].object;
    }
}

}  // namespace

LobeTracer::LobeTracer(const Optics& optics, const World& world, const Geometry& geometry,
                       double focus_mm)
    : optics_(optics),
      world_(world),
      geometry_(geometry),
      focus_mm_(focus_mm),
      scene_to_ref_(world.ref_to_scene.inverse()) {
    for (int k = 0; k < GlossyLight::kSamples; ++k) {
        points_[k] = scene::Material::disc_point(kU1[k], kU2[k]);
    }
}

void LobeTracer::trace(const std::vector<std::size_t>& pixels, PixelSources* out) const {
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
        for (int k = 0; k < GlossyLight::kSamples; ++k) {
            Vector3d to_light, weight;
            if (!material.sample(normal, to_camera, points_[k], &to_light, &weight)) continue;
            row.origins.push_back(point);
            row.directions.push_back(to_light);
            row.weights.push_back(weight / GlossyLight::kSamples);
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
        row.spread.resize(row.directions.size(), kStratumShare * spread / double(count));
    }
    const std::size_t rays = row.directions.size();
    row.hits.resize(rays);
    scene.intersect_each(row.origins.data(), row.directions.data(), rays, kShadowEpsilon,
                         std::numeric_limits<double>::infinity(), row.hits.data());
    row.shadow_origins.clear(), row.shadow_directions.clear();
    row.shadow_lengths.clear(), row.shadowed_ray.clear(), row.light.clear();
    for (std::size_t r = 0; r < rays; ++r) {
        const scene::Hit& hit = row.hits[r];
        if (hit.object < 0) continue;
        Vector3d towards;
        double distance = 0.0;
        const double light = unshadowed_light(optics_, world_, scene_to_ref_.apply(hit.point), hit,
                                              &towards, &distance);
        if (!(light > 0.0)) continue;
        row.shadow_origins.push_back(hit.point);
        row.shadow_directions.push_back(towards);
        row.shadow_lengths.push_back(distance - kShadowEpsilon);
        row.shadowed_ray.push_back(int(r));
        row.light.push_back(light);
    }
    const std::size_t shadows = row.shadowed_ray.size();
    row.blocked.resize(shadows);
    scene.blocked_many(row.shadow_origins.data(), row.shadow_directions.data(), shadows,
                       kShadowEpsilon, row.shadow_lengths.data(), row.blocked.data());

    // Shadow rays follow their rays' order, and rays their pixels'.
    std::size_t k = 0;
    for (std::size_t r = 0; r < rays;) {
        const int p = row.pixel[r];
        row.samples.clear();
        for (; r < rays && row.pixel[r] == p; ++r) {
            if (k >= shadows || std::size_t(row.shadowed_ray[k]) != r) continue;
            const std::size_t at = k++;
            if (row.blocked[at]) continue;
            const scene::Hit& hit = row.hits[r];
            const scene::Material& other = scene.object(std::size_t(hit.object)).material();
            const Vector3d reflectance = other.reflectance(
                hit.reflectance, hit.normal, row.shadow_directions[at], -row.directions[r]);
            const Vector3d weight = row.weights[r].cwiseProduct(reflectance) * row.light[at];
            const double strength = weight.mean();
            if (!(strength > 0.0)) continue;
            const Vector3d q = optics_.ref_to_projector.apply(scene_to_ref_.apply(hit.point));
            const Eigen::Vector2d xy = optics_.projector.project(q);
            if (!std::isfinite(xy.x()) || !std::isfinite(xy.y())) continue;
            const double incidence =
                std::max(std::abs(hit.normal.dot(row.directions[r])), kGrazingCosine);
            const double facing = hit.normal.dot(row.shadow_directions[at]);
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
