// A device's scene: the objects it images, in the scene frame (millimetres), and how they answer
// rays. Read from the "scene" value of a device's configuration, or made as the model's default.
//
// A scene never changes once made; devices and camera captures share it read-only from any number
// of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "geometry/rigid.h"
#include "scene/mesh_caster.h"

namespace qobemu {
namespace scene {

// The readers of scenes and device poses name the rigid motions as the scene's own.
using geometry::Rigid;
using geometry::rotation_from_vector;

// Where a ray meets a surface.
struct Hit {
    double t = 0.0;               // distance along the (unit) ray
    Eigen::Vector3d point;        // scene frame
    Eigen::Vector3d normal;       // unit, facing the ray's origin
    Eigen::Vector3d reflectance;  // red, green, blue albedo at the point, 0 to 1
    int object = -1;              // index in the scene's object list
};

class Object;  // one plane, sphere, box, cylinder, board, mesh

class Scene {
public:
    // meshes: the objects' meshes placed for Embree (MeshCaster::build), null when there are none.
    // ambient: the strength of the ambient light, a factor on the photometry's A (1: as bright as
    // the model's own ambient light).
    Scene(std::vector<std::shared_ptr<const Object>> objects, std::uint64_t seed, bool noise,
          std::unique_ptr<const MeshCaster> meshes = nullptr, double ambient = 1.0);
    ~Scene();

    std::uint64_t seed() const { return seed_; }
    bool noise() const { return noise_; }
    double ambient() const { return ambient_; }
    std::size_t object_count() const { return objects_.size(); }
    const Object& object(std::size_t i) const { return *objects_[i]; }

    // The nearest surface along origin + t * direction (direction of unit length) with
    // t_min < t < t_max; false when there is none.
    bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                   double t_max, Hit* hit) const;
    // Whether any surface lies along the ray with t_min < t < t_max (shadow rays).
    bool blocked(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                 double t_max) const;
    // The same for n rays at once, which the meshes' ray caster traces together (far faster for
    // the coherent rays of a row of pixels). intersect_many: rays from one origin, hits[i].object
    // -1 where ray i meets nothing; blocked_many: ray i is origins[i] + t directions[i] with
    // t_min < t < t_max[i].
    void intersect_many(const Eigen::Vector3d& origin, const Eigen::Vector3d* directions,
                        std::size_t n, double t_min, double t_max, Hit* hits) const;
    // intersect_many for rays of their own origins: ray i is origins[i] + t directions[i].
    void intersect_each(const Eigen::Vector3d* origins, const Eigen::Vector3d* directions,
                        std::size_t n, double t_min, double t_max, Hit* hits) const;
    void blocked_many(const Eigen::Vector3d* origins, const Eigen::Vector3d* directions,
                      std::size_t n, double t_min, const double* t_max,
                      std::uint8_t* blocked) const;
    // The mean reflectance over the footprint of the pixel whose central ray (origin, direction)
    // made hit, the footprint spanning direction + a du + b dv for |a|, |b| <= 1/2 (scene
    // frame). Differs from hit.reflectance only across printed edges.
    Eigen::Vector3d footprint_reflectance(const Hit& hit, const Eigen::Vector3d& origin,
                                          const Eigen::Vector3d& direction,
                                          const Eigen::Vector3d& du,
                                          const Eigen::Vector3d& dv) const;
    // The frame of the scene's first calibration board (board frame -> scene frame); false when
    // the scene has no board.
    bool first_board(geometry::Rigid* board_to_scene) const;

private:
    // The nearest solid (not mesh) with t_min < t < *nearest: lowers *nearest, sets *normal and
    // *found.
    void nearest_solid(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                       double t_min, double* nearest, Eigen::Vector3d* normal, int* found) const;
    bool solid_between(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                       double t_min, double t_max) const;
    // Fills *hit from the nearest crossing found (false when none).
    bool make_hit(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t,
                  const Eigen::Vector3d& normal, int found, Hit* hit) const;

    std::vector<std::shared_ptr<const Object>> objects_;
    std::vector<std::size_t> solids_;  // the objects answered exactly here, not by Embree
    std::unique_ptr<const MeshCaster> meshes_;
    std::uint64_t seed_;
    bool noise_;
    double ambient_;
};

// At most this many objects in one scene: every ray meets each solid's bounding sphere.
constexpr std::size_t kMaxObjects = 1000;
// Largest magnitude of a coordinate, size or radius (mm): keeps every product finite and every
// point within what the normal estimation's fixed-point sums hold.
constexpr double kMaxCoordinate = 1e6;
// Strongest ambient light a scene may have, as a factor on the photometry's A. At 100 the ambient
// light is about four times the projector's full light at the near end (P0 = 24), and it
// saturates a white surface in every channel even at the shortest exposure (3 ms, 0 dB, neutral
// balance: 270 to 330 grey levels): stronger light would only saturate more.
constexpr double kMaxAmbient = 100.0;

// Reads a device's "scene" value; relative mesh file names resolve against base_directory ("" for
// the working directory). On refusal returns null with *why naming the object (by its position,
// from 0) and the field: "object 2: field 'radius': must be above 0", or the scene's own field:
// "field 'ambient': 101 is outside 0 to 100".
std::shared_ptr<const Scene> parse_scene(const nlohmann::json& value,
                                         const std::string& base_directory, std::string* why);

// The scene a device sees without configuration: a plane with a few solids on it inside the
// working distance, in front of the reference camera (whose frame is then the scene frame).
// The plane is tilted 0.15 rad about x and crosses the optical axis at 85% of the far distance;
// on it stand a box (orange, bright), a sphere (white, brightest) and a cylinder lying on its
// side (dark), all sized in proportion to the far distance and inside the reference camera's
// view, so that a capture shows shadows, occlusion and slanted surfaces.
std::shared_ptr<const Scene> default_scene(double near_mm, double far_mm);
// That scene as the "scene" value of a configuration, which reads back into it exactly.
nlohmann::json default_scene_value(double near_mm, double far_mm);

}  // namespace scene
}  // namespace qobemu
