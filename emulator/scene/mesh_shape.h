// A mesh file as scenes hold it: its triangles in the file's own frame and unit, with Embree's
// bounding volume hierarchy over them.
//
// A file is loaded once and shared: every object that names it, in every device's scene, holds
// the same shape, so twenty copies of a part cost one mesh in memory. Shapes never change once
// made; Embree's queries on them are safe from any number of threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <Eigen/Dense>

#include "scene/embree.h"

namespace qobemu {
namespace scene {

class MeshShape {
public:
    MeshShape(EmbreeScene scene, const float* vertices, const unsigned* triangles,
              std::size_t triangle_count, double radius);

    // The shape alone as an Embree scene (its geometry 0 holds the triangles).
    RTCScene embree() const { return scene_.get(); }
    std::size_t triangle_count() const { return triangle_count_; }
    // The largest distance of a vertex from the file's origin.
    double radius() const { return radius_; }
    // The corners of triangle i in the file's frame (exactly the floats Embree intersects).
    void corners(unsigned i, Eigen::Vector3d corner[3]) const;

private:
    EmbreeScene scene_;
    const float* vertices_;     // Embree's vertex buffer, alive with scene_
    const unsigned* triangles_;  // Embree's index buffer
    std::size_t triangle_count_;
    double radius_;
};

// The shape of the mesh file at path (absolute or relative to the working directory), shared
// with every live object that loaded the same file unchanged (same file, size and modification
// time). Triangles whose corners coincide or lie on one line are skipped. Null on refusal, with
// *why the reason alone ("no triangles", "truncated: ...").
std::shared_ptr<const MeshShape> load_mesh_shape(const std::string& path, std::string* why);

}  // namespace scene
}  // namespace qobemu
