// Rays against the whole scene: a linear pass over the solids, each skipped after one test of its
// bounding sphere (scenes hold a few, at most kMaxObjects), then one Embree query across all the
// meshes, whose triangles may number millions.
#include "scene/scene.h"

#include <algorithm>

#include "scene/board.h"
#include "scene/mesh.h"
#include "scene/mesh_caster.h"
#include "scene/objects.h"

namespace qobemu {
namespace scene {

// Splits the objects between two search paths. With a caster, meshes are left out of solids_ and
// found through it; without one they join the linear pass and answer through their own intersect.
// The loop reads objects_ because the parameter has been moved from.
Scene::Scene(std::vector<std::shared_ptr<const Object>> objects, std::uint64_t seed, bool noise,
             std::unique_ptr<const MeshCaster> meshes, double ambient)
    : objects_(std::move(objects)),
      meshes_(std::move(meshes)),
      seed_(seed),
      noise_(noise),
      ambient_(ambient) {
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        if (meshes_ == nullptr || dynamic_cast<const Mesh*>(objects_[i].get()) == nullptr) {
            solids_.push_back(i);
        }
    }
}

// Defined here, where mesh_caster.h is included, because destroying the unique_ptr needs
// MeshCaster to be a complete type.
Scene::~Scene() = default;

// Here nearest is both input and output: it comes in as the far limit and shrinks with each hit,
// so later solids must be closer to count. After a hit at 40, a sphere at 60 is outside the
// interval. If nothing is hit, all three outputs keep what the caller put there.
void Scene::nearest_solid(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                          double t_min, double* nearest, Eigen::Vector3d* normal,
                          int* found) const {
    for (const std::size_t i : solids_) {
        const Object& object = *objects_[i];
        if (!object.may_hit(origin, direction, t_min, *nearest)) continue;
        double t;
        Eigen::Vector3d n;
        if (object.intersect(origin, direction, t_min, *nearest, &t, &n)) {
            *nearest = t;
            *normal = n;
            *found = static_cast<int>(i);
        }
    }
}

// Returns at the first crossing in list order, which need not be the nearest, so it can answer
// only whether something is in the way.
bool Scene::solid_between(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                          double t_min, double t_max) const {
    for (const std::size_t i : solids_) {
        const Object& object = *objects_[i];
        if (!object.may_hit(origin, direction, t_min, t_max)) continue;
        double t;
        Eigen::Vector3d n;
        if (object.intersect(origin, direction, t_min, t_max, &t, &n)) return true;
    }
    return false;
}

// The common last step of the single and batch queries. On a miss only hit->object is written, as
// a negative index; the other fields keep their old contents and must not be read.
bool Scene::make_hit(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t,
                     const Eigen::Vector3d& normal, int found, Hit* hit) const {
    hit->object = found;
    if (found < 0) return false;
    hit->t = t;
    hit->point = origin + t * direction;
    // Turns the normal towards the side the ray came from. A ray leaving a sphere from inside
    // along (0, 0, 1) meets the outward normal (0, 0, 1); the dot product is 1, so (0, 0, -1) is
    // stored.
    hit->normal = normal.dot(direction) > 0.0 ? Eigen::Vector3d(-normal) : normal;
    hit->reflectance = objects_[found]->reflectance_at(hit->point, direction);
    return true;
}

bool Scene::intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                      double t_max, Hit* hit) const {
    double nearest = t_max;
    Eigen::Vector3d normal;
    int found = -1;
    nearest_solid(origin, direction, t_min, &nearest, &normal, &found);
    double t;
    Eigen::Vector3d n;
    int object;
    // The nearest solid's distance is the far limit of the mesh query, so a mesh replaces the
    // solid only when it is closer. Running this before the solids pass would lose that
    // comparison.
    if (meshes_ && meshes_->intersect(origin, direction, t_min, nearest, &t, &n, &object)) {
        nearest = t;
        normal = n;
        found = object;
    }
    return make_hit(origin, direction, nearest, normal, found, hit);
}

bool Scene::blocked(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                    double t_max) const {
    return solid_between(origin, direction, t_min, t_max) ||
           (meshes_ && meshes_->occluded(origin, direction, t_min, t_max));
}

void Scene::intersect_many(const Eigen::Vector3d& origin, const Eigen::Vector3d* directions,
                           std::size_t n, double t_min, double t_max, Hit* hits) const {
    // Kept for each thread, so calls reuse the memory while concurrent queries on one scene do not
    // share it. intersect_each has buffers of its own and leaves this one intact while reading it.
    thread_local std::vector<Eigen::Vector3d> origins;
    origins.assign(n, origin);
    intersect_each(origins.data(), directions, n, t_min, t_max, hits);
}

void Scene::intersect_each(const Eigen::Vector3d* origins, const Eigen::Vector3d* directions,
                           std::size_t n, double t_min, double t_max, Hit* hits) const {
    thread_local std::vector<double> nearest;
    thread_local std::vector<Eigen::Vector3d> normals;
    thread_local std::vector<int> found;
    // Distances and indices are reset for each batch. Normals are only resized and may hold values
    // from an earlier call, which does no harm because make_hit reads a normal only where found is
    // not negative.
    nearest.assign(n, t_max);
    normals.resize(n);
    found.assign(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        nearest_solid(origins[i], directions[i], t_min, &nearest[i], &normals[i], &found[i]);
    }
    if (meshes_) {
        // These arrays carry the solids' results in and the overall results out: each ray's
        // current distance limits its own mesh search, as in intersect.
        meshes_->intersect_many(origins, directions, n, t_min, nearest.data(), normals.data(),
                                found.data());
    }
    for (std::size_t i = 0; i < n; ++i) {
        make_hit(origins[i], directions[i], nearest[i], normals[i], found[i], &hits[i]);
    }
}

// Asks in the opposite order to blocked: the meshes answer the whole batch first, then only the
// rays still open are tested against the solids. Each ray has its own t_max but all share t_min.
void Scene::blocked_many(const Eigen::Vector3d* origins, const Eigen::Vector3d* directions,
                         std::size_t n, double t_min, const double* t_max,
                         std::uint8_t* blocked) const {
    if (meshes_) {
        meshes_->occluded_many(origins, directions, n, t_min, t_max, blocked);
    } else {
        // Without meshes nothing else sets the flags, and the loop below reads each one before
        // writing it.
        std::fill(blocked, blocked + n, std::uint8_t(0));
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!blocked[i]) blocked[i] = solid_between(origins[i], directions[i], t_min, t_max[i]);
    }
}

// The hit must come from this scene, since its index is looked up in this scene's list. For a miss
// the reflectance already in hit is returned unchanged.
Eigen::Vector3d Scene::footprint_reflectance(const Hit& hit, const Eigen::Vector3d& origin,
                                             const Eigen::Vector3d& direction,
                                             const Eigen::Vector3d& du,
                                             const Eigen::Vector3d& dv) const {
    if (hit.object < 0 || std::size_t(hit.object) >= objects_.size()) return hit.reflectance;
    return objects_[hit.object]->footprint_reflectance(origin, direction, du, dv, hit.point);
}

// First means first in configuration order, not nearest. When there is no board the output is left
// unwritten, so callers must test the result.
bool Scene::first_board(geometry::Rigid* board_to_scene) const {
    for (const auto& object : objects_) {
        if (const auto* board = dynamic_cast<const Board*>(object.get())) {
            *board_to_scene = board->frame();
            return true;
        }
    }
    return false;
}

}  // namespace scene
}  // namespace qobemu
