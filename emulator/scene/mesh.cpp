/*
 * Places a shared triangle shape in the scene by a scale, a rotation and a translation. An
 * intersection takes the ray into the shape's frame, lets Embree's float search pick the triangle,
 * then recomputes distance and normal in double from that triangle's placed corners.
 */
#include "scene/mesh.h"

#include <cmath>

namespace qobemu {
namespace scene {

using Eigen::Vector3d;

Mesh::Mesh(std::shared_ptr<const MeshShape> shape, const Eigen::Matrix3d& rotation,
           const Vector3d& translation, double scale, const Vector3d& reflectance)
    : Object(reflectance),
      shape_(std::move(shape)),
      rotation_(rotation),
      translation_(translation),
      scale_(scale) {
    // The absolute 1e-6 keeps a margin even where the scaled radius is tiny.
    set_bound(translation, scale * shape_->radius() * (1.0 + 1e-6) + 1e-6);
}

void Mesh::instance_transform(float out[12]) const {
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            // Column by column: the scaled rotation fills 0 to 8 and the translation 9 to 11, so
            // row 1 of column 2 goes to out[7].
            out[3 * column + row] = static_cast<float>(scale_ * rotation_(row, column));
        }
    }
    for (int row = 0; row < 3; ++row) out[9 + row] = static_cast<float>(translation_[row]);
}

bool Mesh::crossing(const Vector3d& origin, const Vector3d& direction, unsigned i, double* t,
                    Vector3d* normal) const {
    Vector3d corner[3];
    shape_->corners(i, corner);
    // Must stay the same placement as instance_transform: scale, rotate, then translate.
    for (Vector3d& c : corner) c = rotation_ * (scale_ * c) + translation_;
    const Vector3d n = (corner[1] - corner[0]).cross(corner[2] - corner[0]);
    const double facing = n.dot(direction);
    // Zero for a ray parallel to the triangle and for a triangle without area.
    if (facing == 0.0 || !std::isfinite(facing)) return false;
    *t = n.dot(corner[0] - origin) / facing;
    *normal = n.normalized();
    return std::isfinite(*t);
}

bool Mesh::intersect(const Vector3d& origin, const Vector3d& direction, double t_min, double t_max,
                     double* t, Vector3d* normal) const {
    // The ray in the file's frame: the same parameter t reaches the same point.
    const Vector3d o = rotation_.transpose() * (origin - translation_) / scale_;
    // Left unnormalised on purpose: unit length would change t whenever the scale is not 1.
    const Vector3d d = rotation_.transpose() * direction / scale_;
    RTCRayHit query = ray_query(o, d, t_min, t_max);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(shape_->embree(), &context, &query);
    if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    double at;
    if (!crossing(origin, direction, query.hit.primID, &at, normal)) return false;
    // The double distance can fall just outside a range that the float search accepted. *normal is
    // already written by then, *t is not.
    if (!(at > t_min && at < t_max)) return false;
    *t = at;
    return true;
}

}  // namespace scene
}  // namespace qobemu
