// Camera parameters as callers pass them to the tools: float lists read into checked doubles.
#pragma once

#include <Eigen/Core>

#include "tools/external_camera.h"

namespace qobemu::vision {

// Reads 9 intrinsic values (K row by row) and 5 distortion values. Refused: values that are not
// finite, and focal lengths (K[0], K[4]) that are not positive. The projection uses fx, fy, cx
// and cy; the other four values of K are read but not used. False with the last error set.
bool read_intrinsics(const char* operation, const float* intrinsics, const float* distortion,
                     double (&K)[9], double (&dist)[5]);

// Reads an external camera: size (each extent at least 1, at most the store's pixel bound),
// intrinsics and distortion, which must all be given.
bool read_external_camera(const char* operation, int width, int height, const float* intrinsics,
                          const float* distortion, ExternalCamera* camera);

// Reads 16 values, a rigid transform [R t; 0 0 0 1] row by row. Refused: null, values that are
// not finite, and matrices that are not rigid (R R^T off the identity or det R off 1 by more
// than 1e-4, or a last row other than 0 0 0 1).
bool read_extrinsic(const char* operation, const float* values, Eigen::Matrix4d* extrinsic);

}  // namespace qobemu::vision
