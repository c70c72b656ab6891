// A mesh object: a shared mesh file placed in the scene by a rotation, a translation and a scale
// (the file's unit to millimetres times the object's own scale):
// p_scene = rotation (scale p_file) + translation.
#pragma once

#include <memory>

#include <Eigen/Dense>

#include "scene/mesh_shape.h"
#include "scene/objects.h"

namespace qobemu {
namespace scene {

class Mesh : public Object {
public:
    Mesh(std::shared_ptr<const MeshShape> shape, const Eigen::Matrix3d& rotation,
         const Eigen::Vector3d& translation, double scale, const Eigen::Vector3d& reflectance);
    const char* type() const override { return "mesh"; }

    // This object alone, through its shape's own hierarchy (a scene asks all its meshes at once
    // through MeshCaster instead).
    bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                   double t_max, double* t, Eigen::Vector3d* normal) const override;

    const MeshShape& shape() const { return *shape_; }
    // File frame -> scene frame as Embree's instances take it: a 3 x 4 matrix, column-major.
    void instance_transform(float out[12]) const;
    // The ray's exact crossing of the plane of triangle i as placed in the scene (double
    // precision, on the very corners Embree intersects in float): Embree chooses the triangle,
    // this places the point on it to far better than a micrometre. False for a ray parallel to
    // the triangle.
    bool crossing(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, unsigned i,
                  double* t, Eigen::Vector3d* normal) const;

private:
    std::shared_ptr<const MeshShape> shape_;
    Eigen::Matrix3d rotation_;
    Eigen::Vector3d translation_;
    double scale_;
};

}  // namespace scene
}  // namespace qobemu
