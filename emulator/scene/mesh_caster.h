// The scene's meshes in one Embree scene: an instance of each object's shared shape, so a ray
// finds its nearest mesh hit, or a shadow ray any mesh, in one query across all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "scene/embree.h"

namespace qobemu {
namespace scene {

class Mesh;

class MeshCaster {
public:
    struct Placed {
        int object;  // index in the scene's object list
        std::shared_ptr<const Mesh> mesh;
    };

    // Null with *why when Embree cannot build it (memory); meshes must not be empty.
    static std::unique_ptr<const MeshCaster> build(std::vector<Placed> meshes, std::string* why);

    // The nearest mesh crossing with t_min < t < t_max: its t, the unit normal (either side) and
    // the object's index.
    bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                   double t_max, double* t, Eigen::Vector3d* normal, int* object) const;
    // Whether any mesh lies along the ray with t_min < t < t_max.
    bool occluded(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                  double t_max) const;

    // The same for n rays at once, which Embree traces together (far faster for the coherent
    // rays of a row of pixels). Ray i is origins[i] + t directions[i] with t_min < t < t_max[i];
    // intersect_many lowers t_max[i] to a crossing it finds, with its normal and object.
    void intersect_many(const Eigen::Vector3d* origins, const Eigen::Vector3d* directions,
                        std::size_t n, double t_min, double* t_max, Eigen::Vector3d* normals,
                        int* objects) const;
    void occluded_many(const Eigen::Vector3d* origins, const Eigen::Vector3d* directions,
                       std::size_t n, double t_min, const double* t_max,
                       std::uint8_t* blocked) const;

private:
    MeshCaster(EmbreeScene scene, std::vector<Placed> meshes);
    // The crossing Embree found for the query, placed exactly; false for none in range.
    bool place(const RTCRayHit& query, const Eigen::Vector3d& origin,
               const Eigen::Vector3d& direction, double t_min, double t_max, double* t,
               Eigen::Vector3d* normal, int* object) const;
    EmbreeScene scene_;
    std::vector<Placed> meshes_;  // by instance id
};

}  // namespace scene
}  // namespace qobemu
