#include "render/pattern_glossy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/parallel.h"
#include "render/pattern_light.h"
#include "scene/objects.h"
#include "scene/scene.h"

namespace qobemu {
namespace camera {
namespace {

using Eigen::Vector3d;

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
    double x, y;       // projector coordinate
    double variance;   // of its spot (projector px^2)
    Vector3d weight;   // per channel
    double strength;   // the channels' mean weight
};

// What one row of pixels needs while its lobes are traced, kept per thread.
struct RowScratch {
    std::vector<Vector3d> origins, directions, weights;
    std::vector<double> spread;  // per ray: the angular variance each sample stands for
    std::vector<int> pixel;      // per ray: the pixel's column
    std::vector<scene::Hit> hits;
    std::vector<Vector3d> shadow_origins, shadow_directions;
    std::vector<double> shadow_lengths, light;
    std::vector<int> shadowed_ray;
    std::vector<std::uint8_t> blocked;
    std::vector<Sample> samples;
};

// The pixel's samples (one object's after another) as at most kSourcesPerPixel sources.
void make_sources(std::vector<Sample>* samples, std::vector<GlossyLight::Source>* out) {
    std::stable_sort(samples->begin(), samples->end(),
                     [](const Sample& a, const Sample& b) { return a.object < b.object; });
    struct Group {
        GlossyLight::Source source;
        double strength = 0.0;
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
        if (total > 0.0) {
            x /= total, y /= total;
            double variance = 0.0;
            for (std::size_t k = first; k < end; ++k) {
                const Sample& s = (*samples)[k];
                variance += s.strength * ((s.x - x) * (s.x - x) + s.variance);
            }
            Group g;
            g.strength = total;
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
    for (std::size_t k = 0; k < groups.size() && k < GlossyLight::kSourcesPerPixel; ++k) {
        if (groups[k].strength > kFaintest) out->push_back(groups[k].source);
    }
}

}  // namespace

GlossyLight::GlossyLight(const Optics& optics, const World& world, const Geometry& g,
                         double focus_mm) {
    const scene::Scene& scene = *world.scene;
    const Eigen::Matrix3d& R = world.ref_to_scene.R;
    const geometry::Rigid scene_to_ref = world.ref_to_scene.inverse();
    const std::size_t width = std::size_t(g.width);
    std::vector<std::vector<std::pair<std::uint32_t, Source>>> rows(std::size_t(g.height));

    for_rows(g.height, [&](int first_row, int end_row) {
        thread_local RowScratch row;
        std::vector<Source> made;
        for (int v = first_row; v < end_row; ++v) {
            row.origins.clear(), row.directions.clear(), row.weights.clear();
            row.spread.clear(), row.pixel.clear();
            for (std::size_t u = 0; u < width; ++u) {
                const Surface& s = g.surfaces[std::size_t(v) * width + u];
                if (s.object < 0) continue;
                const scene::Material& material = scene.object(std::size_t(s.object)).material();
                if (!material.glossy()) continue;
                const double* d = g.rays->at(std::size_t(v) * width + u);
                const Vector3d ray(d[0], d[1], d[2]);
                const Vector3d point = world.ref_to_scene.apply(s.range * ray);
                const Vector3d normal = R * Vector3d(s.normal[0], s.normal[1], s.normal[2]);
                const Vector3d to_camera = -(R * ray);
                const std::size_t start = row.directions.size();
                Vector3d mean = Vector3d::Zero();
                for (int k = 0; k < kSamples; ++k) {
                    Vector3d to_light, weight;
                    if (!material.sample(normal, to_camera, kU1[k], kU2[k], &to_light, &weight)) {
                        continue;
                    }
                    row.origins.push_back(point);
                    row.directions.push_back(to_light);
                    row.weights.push_back(weight / kSamples);
                    row.pixel.push_back(int(u));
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
                const double light = unshadowed_light(optics, world, scene_to_ref.apply(hit.point),
                                                      hit, &towards, &distance);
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
                const int u = row.pixel[r];
                row.samples.clear();
                for (; r < rays && row.pixel[r] == u; ++r) {
                    if (k >= shadows || std::size_t(row.shadowed_ray[k]) != r) continue;
                    const std::size_t at = k++;
                    if (row.blocked[at]) continue;
                    const scene::Hit& hit = row.hits[r];
                    const scene::Material& other = scene.object(std::size_t(hit.object)).material();
                    const Vector3d reflectance = other.reflectance(
                        hit.reflectance, hit.normal, row.shadow_directions[at], -row.directions[r]);
                    const Vector3d weight =
                        row.weights[r].cwiseProduct(reflectance) * row.light[at];
                    const double strength = weight.mean();
                    if (!(strength > 0.0)) continue;
                    const Vector3d q = optics.ref_to_projector.apply(scene_to_ref.apply(hit.point));
                    const Eigen::Vector2d xy = optics.projector.project(q);
                    if (!std::isfinite(xy.x()) || !std::isfinite(xy.y())) continue;
                    const double incidence =
                        std::max(std::abs(hit.normal.dot(row.directions[r])), kGrazingCosine);
                    const double facing = hit.normal.dot(row.shadow_directions[at]);
                    const double spot = hit.t * std::sqrt(row.spread[r]) * facing / incidence *
                                        optics.projector.fx / q.norm();
                    const double defocus = projector_defocus(focus_mm, q.norm());
                    row.samples.push_back(Sample{hit.object, xy.x(), xy.y(),
                                                 spot * spot + defocus * defocus, weight,
                                                 strength});
                }
                made.clear();
                make_sources(&row.samples, &made);
                const std::uint32_t i = std::uint32_t(std::size_t(v) * width + std::size_t(u));
                for (const Source& source : made) rows[std::size_t(v)].emplace_back(i, source);
            }
        }
    });

    const std::size_t n = width * std::size_t(g.height);
    first_.assign(n + 1, 0);
    for (const auto& row : rows) {
        for (const auto& entry : row) ++first_[entry.first + 1];
    }
    for (std::size_t i = 0; i < n; ++i) first_[i + 1] += first_[i];
    sources_.reserve(first_[n]);
    for (const auto& row : rows) {
        for (const auto& entry : row) sources_.push_back(entry.second);
    }
}

std::unique_ptr<const GlossyLight> glossy_light(const Optics& optics, const World& world,
                                                const Geometry& geometry, double focus_mm) {
    if (!world.scene) return nullptr;
    bool any = false;
    for (std::size_t i = 0; i < world.scene->object_count() && !any; ++i) {
        any = world.scene->object(i).material().glossy();
    }
    if (!any) return nullptr;
    return std::make_unique<const GlossyLight>(optics, world, geometry, focus_mm);
}

}  // namespace camera
}  // namespace qobemu
