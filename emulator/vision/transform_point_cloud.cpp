/*
 * Walks a packed point array once and moves each finite point in place, rotating its normal along
 * with it but leaving the translation out, since a normal is a direction.
 */
#include "vision/transform_point_cloud.h"

namespace qobemu::vision {

void transform_point_cloud(const Eigen::Matrix3d& R, const Eigen::Vector3d& t, double* points,
                           double* normals, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Eigen::Map<Eigen::Vector3d> p(points + 3 * i);
        if (!p.allFinite()) continue;
        // Eigen evaluates the product into a temporary first, so p can stand on both sides.
        p = R * p + t;
        if (normals != nullptr) {
            Eigen::Map<Eigen::Vector3d> n(normals + 3 * i);
            n = R * n;
        }
    }
}

}  // namespace qobemu::vision
