// A rigid (or any affine) motion applied in place to the points and normals of a point map.
#pragma once

#include <cstddef>

#include <Eigen/Core>

namespace qobemu::vision {

// Maps each valid point p (all three coordinates finite) to R p + t and, when normals are given,
// its normal n to R n. Invalid points, and their normals, keep the values they have, so NaN
// points stay NaN. points and normals hold count x 3 values, packed; normals may be null.
void transform_point_cloud(const Eigen::Matrix3d& R, const Eigen::Vector3d& t, double* points,
                           double* normals, std::size_t count);

}  // namespace qobemu::vision
