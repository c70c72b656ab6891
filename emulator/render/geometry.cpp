// Ray casting of the reference camera's pixels, and the projector's light on what they see.
//
// A surface point is lit when it lies in front of the projector, inside its image, faces it, and
// nothing lies between it and the projector's centre (shadow rays start and stop 1 um short of
// their ends, so a surface never shadows itself).
#include "render/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "render/parallel.h"
#include "scene/objects.h"
#include "scene/scene.h"

namespace qobemu {
namespace camera {
using Eigen::Vector3d;

double unshadowed_light(const Optics& optics, const World& world, const Vector3d& point_ref,
                        const scene::Hit& hit, Vector3d* towards, double* distance) {
    if (!optics.projector.sees(optics.ref_to_projector.apply(point_ref))) return 0.0;

    const Vector3d source = world.ref_to_scene.apply(optics.projector_origin);
    const Vector3d to_source = source - hit.point;
    *distance = to_source.norm();
    *towards = to_source / *distance;
    const double cosine = hit.normal.dot(*towards);
    if (!(cosine > 0.0)) return 0.0;
    const double relative = *distance / optics.reference_distance_mm;
    return cosine / (relative * relative);
}

namespace {

std::vector<double> key_of(const Optics& optics, const World& world) {
    std::vector<double> key;
    const Pinhole& c = optics.cameras.front();
    const Pinhole& p = optics.projector;
    for (const Pinhole* pin : {&c, &p}) {
        key.insert(key.end(), {double(pin->width), double(pin->height), pin->fx, pin->fy, pin->cx,
                               pin->cy, pin->k1, pin->k2, pin->p1, pin->p2, pin->k3});
    }
    for (const geometry::Rigid* r : {&world.ref_to_scene, &optics.ref_to_projector}) {
        key.insert(key.end(), r->R.data(), r->R.data() + 9);
        key.insert(key.end(), r->t.data(), r->t.data() + 3);
    }
    key.insert(key.end(), optics.projector_origin.data(), optics.projector_origin.data() + 3);
    key.push_back(optics.reference_distance_mm);
    return key;
}

// The surface's reflectances for its own colour `base` (scene frame; to_light only where lit).
void reflect(const scene::Material& material, const Vector3d& base, const Vector3d& normal,
             const Vector3d& to_light, const Vector3d& to_camera, Surface* s) {
    Vector3d diffuse = base, direct = base, ambient = base;
    if (material.glossy()) {
        diffuse = material.diffuse(base);
        ambient = material.ambient(base, normal.dot(to_camera));
        direct = s->irradiance > 0.0f ? material.reflectance(base, normal, to_light, to_camera)
                                      : Vector3d::Zero();
    }
    for (int k = 0; k < 3; ++k) {
        s->reflectance[k] = static_cast<float>(diffuse[k]);
        s->direct[k] = static_cast<float>(direct[k]);
        s->ambient[k] = static_cast<float>(ambient[k]);
    }
}

// How the pixel's ray changes per pixel along u (or v): central differences of the rays table,
// one-sided at the image's border. The footprint of a pixel spans +-1/2 of these steps; over one
// pixel the distortion is linear to far below the print's detail.
Vector3d ray_step(const PixelRays& rays, int u, int v, bool along_u) {
    const int n = along_u ? rays.width : rays.height;
    const int at = along_u ? u : v;
    const int lo = std::max(0, at - 1), hi = std::min(n - 1, at + 1);
    if (hi == lo) return Vector3d::Zero();
    const auto index = [&](int k) {
        return along_u ? std::size_t(v) * rays.width + k : std::size_t(k) * rays.width + u;
    };
    const double* a = rays.at(index(lo));
    const double* b = rays.at(index(hi));
    return Vector3d(b[0] - a[0], b[1] - a[1], b[2] - a[2]) / double(hi - lo);
}

// What one row of pixels needs while it is traced: its rays, hits and shadow rays, kept per
// thread so that rows reuse the memory.
struct RowScratch {
    std::vector<Vector3d> directions;
    std::vector<scene::Hit> hits;
    std::vector<Vector3d> shadow_origins, shadow_directions;
    std::vector<double> shadow_lengths;
    std::vector<int> shadowed_pixel;
    std::vector<std::uint8_t> blocked;
};

// Rows are traced whole: the scene's ray caster takes a row's rays, then its shadow rays, at once.
void trace_rows(const Optics& optics, const World& world, Geometry* g, int first, int end) {
    const scene::Scene& scene = *world.scene;
    const Eigen::Matrix3d& R = world.ref_to_scene.R;
    const Vector3d origin = world.ref_to_scene.t;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    thread_local RowScratch row;
    const std::size_t width = std::size_t(g->width);
    row.directions.resize(width);
    row.hits.resize(width);
    for (int v = first; v < end; ++v) {
        const std::size_t start = std::size_t(v) * width;
        for (std::size_t u = 0; u < width; ++u) {
            const double* d = g->rays->at(start + u);
            row.directions[u] = R * Vector3d(d[0], d[1], d[2]);
        }
        scene.intersect_many(origin, row.directions.data(), width, 0.0,
                             std::numeric_limits<double>::infinity(), row.hits.data());
        row.shadow_origins.clear();
        row.shadow_directions.clear();
        row.shadow_lengths.clear();
        row.shadowed_pixel.clear();
        for (std::size_t u = 0; u < width; ++u) {
            Surface& s = g->surfaces[start + u];
            const scene::Hit& hit = row.hits[u];
            if (hit.object < 0) {
                s = Surface{nan, {0, 0, 0}, {0, 0, 0}, 0.0f, -1, {0, 0, 0}, {0, 0, 0}};
                continue;
            }
            const double* d = g->rays->at(start + u);
            const Vector3d ray(d[0], d[1], d[2]);
            const Vector3d normal = R.transpose() * hit.normal;
            const Vector3d reflectance = scene.footprint_reflectance(
                hit, origin, row.directions[u], R * ray_step(*g->rays, int(u), v, true),
                R * ray_step(*g->rays, int(u), v, false));
            s.range = hit.t;
            Vector3d towards;
            double distance = 0.0;
            s.irradiance = static_cast<float>(
                unshadowed_light(optics, world, hit.t * ray, hit, &towards, &distance));
            for (int k = 0; k < 3; ++k) s.normal[k] = static_cast<float>(normal[k]);
            reflect(scene.object(std::size_t(hit.object)).material(), reflectance, hit.normal,
                    towards, -row.directions[u], &s);
            s.object = hit.object;
            if (s.irradiance > 0.0f) {
                row.shadow_origins.push_back(hit.point);
                row.shadow_directions.push_back(towards);
                row.shadow_lengths.push_back(distance - kShadowEpsilon);
                row.shadowed_pixel.push_back(int(u));
            }
        }
        const std::size_t shadows = row.shadowed_pixel.size();
        row.blocked.resize(shadows);
        scene.blocked_many(row.shadow_origins.data(), row.shadow_directions.data(), shadows,
                           kShadowEpsilon, row.shadow_lengths.data(), row.blocked.data());
        for (std::size_t k = 0; k < shadows; ++k) {
            if (row.blocked[k]) g->surfaces[start + row.shadowed_pixel[k]].irradiance = 0.0f;
        }
    }
}

// The geometries traced last, most recent last: a few, so that several devices capturing in turn
// (or at once) each find theirs (a two-camera device traces its left and its right view), while
// memory stays bounded.
constexpr std::size_t kKeptGeometries = 4;
std::mutex kept_mutex;
std::vector<std::shared_ptr<Geometry>> kept;

}  // namespace

std::shared_ptr<const Geometry> traced(const Optics& optics, const World& world) {
    std::vector<double> key = key_of(optics, world);
    std::shared_ptr<Geometry> reuse;
    {
        std::lock_guard<std::mutex> lock(kept_mutex);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i]->scene == world.scene && kept[i]->key == key) {
                std::rotate(kept.begin() + i, kept.begin() + i + 1, kept.end());
                return kept.back();
            }
        }
        // Trace into the memory of the oldest geometry nobody else holds rather than fresh pages.
        if (kept.size() >= kKeptGeometries && kept.front().use_count() == 1) {
            reuse = std::move(kept.front());
            kept.erase(kept.begin());
        }
    }
    std::shared_ptr<Geometry> g = reuse ? reuse : std::make_shared<Geometry>();
    const Pinhole& camera = optics.cameras.front();
    g->width = camera.width;
    g->height = camera.height;
    g->rays = pixel_rays(camera);
    g->surfaces.resize(std::size_t(g->width) * g->height);
    g->scene = world.scene;
    g->key = std::move(key);
    for_rows(g->height,
             [&](int first, int end) { trace_rows(optics, world, g.get(), first, end); });
    std::lock_guard<std::mutex> lock(kept_mutex);
    kept.push_back(g);
    while (kept.size() > kKeptGeometries) kept.erase(kept.begin());
    return g;
}

void forget_traced() {
    std::vector<std::shared_ptr<Geometry>> dropped;
    {
        std::lock_guard<std::mutex> lock(kept_mutex);
        dropped.swap(kept);
    }  // freed outside the lock
}

}  // namespace camera
}  // namespace qobemu
