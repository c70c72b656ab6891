/*
 * Turns float lists from callers into the doubles the camera tools compute with. Each list is
 * tested for null first, then for finite values, then for what its numbers must satisfy, and the
 * first failure ends the call. Outputs are written only after the last test, so a refused call
 * leaves them as they were.
 */
#include "tools/external_camera_args.h"

#include <cmath>
#include <string>

#include <Eigen/Dense>

#include "core/errors.h"
#include "core/last_error.h"
#include "store/store.h"

namespace qobemu::vision {

namespace {

// The list must not be null and must hold n values; the readers test for null before they call
// this.
bool all_finite(const float* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace

bool read_intrinsics(const char* operation, const float* intrinsics, const float* distortion,
                     double (&K)[9], double (&dist)[5]) {
    const std::string prefix = std::string(operation) + ": ";
    if (intrinsics == nullptr)
        return fail(kInvalidArgument, prefix + "no intrinsic parameters given");
    if (distortion == nullptr) return fail(kInvalidArgument, prefix + "no distortion given");
    if (!all_finite(intrinsics, 9) || !all_finite(distortion, 5)) {
        return fail(kInvalidArgument,
                    prefix + "the intrinsic parameters and the distortion must be finite");
    }
    if (!(intrinsics[0] > 0.0f) || !(intrinsics[4] > 0.0f)) {
        return fail(kInvalidArgument, prefix +
                                          "the focal lengths (intrinsic values 0 and 4) "
                                          "must be positive");
    }
    for (int i = 0; i < 9; ++i) K[i] = intrinsics[i];
    for (int i = 0; i < 5; ++i) dist[i] = distortion[i];
    return true;
}

bool read_external_camera(const char* operation, int width, int height, const float* intrinsics,
                          const float* distortion, ExternalCamera* camera) {
    QOB::Size size;
    size.width = width;
    size.height = height;
    if (!check_size(operation, size)) return false;
    if (!read_intrinsics(operation, intrinsics, distortion, camera->K, camera->dist)) return false;
    camera->width = width;
    camera->height = height;
    return true;
}

bool read_extrinsic(const char* operation, const float* values, Eigen::Matrix4d* extrinsic) {
    const std::string prefix = std::string(operation) + ": ";
    if (values == nullptr) return fail(kInvalidArgument, prefix + "no extrinsic matrix given");
    if (!all_finite(values, 16)) {
        return fail(kInvalidArgument, prefix + "the extrinsic matrix must be finite");
    }
    Eigen::Matrix4d T;
    // Row by row: value 7 lands in row 1, column 3, the y part of the translation.
    for (int i = 0; i < 16; ++i) T(i / 4, i % 4) = values[i];
    const Eigen::Matrix3d R = T.topLeftCorner<3, 3>();
    // The largest absolute entry of R R^T - I; a uniform scale of 1.001 gives about 0.002, well
    // over the limit.
    const double off = (R * R.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
    const bool bottom = T(3, 0) == 0 && T(3, 1) == 0 && T(3, 2) == 0 && T(3, 3) == 1;
    // The determinant catches mirrors: diag(1, 1, -1) has off = 0 but a determinant of -1, which
    // is 2 away from 1. The tolerance leaves room for float rounding, while the last row is
    // compared exactly because 0 and 1 have exact floats.
    if (off > 1e-4 || std::abs(R.determinant() - 1) > 1e-4 || !bottom) {
        return fail(kInvalidArgument, prefix +
                                          "the extrinsic matrix is not a rigid transform "
                                          "[R t; 0 0 0 1]");
    }
    *extrinsic = T;
    return true;
}

}  // namespace qobemu::vision
