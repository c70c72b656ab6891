// A surface seen over a few pixels of a point map: the plane through its points, robust to the
// odd stray point, and the point it shows at a sub-pixel position.
#pragma once

#include <vector>

#include <Eigen/Core>

namespace qobemu::vision {

// A valid point of the point map and its pixel's offset (du, dv) from the sub-pixel position of
// interest.
struct SurfaceSample {
    double du = 0;
    double dv = 0;
    Eigen::Vector3d p;
};

struct Plane {
    Eigen::Vector3d point;
    Eigen::Vector3d normal;  // unit
};

// The least-squares plane of the samples, after dropping, round by round, the samples farther
// from it than 3 robust deviations (never those within 1 nm, so a noise-free surface keeps all
// its points). The samples kept are left in *samples. Needs at least 3 samples.
Plane robust_plane(std::vector<SurfaceSample>* samples);

// The value at offset (0, 0) of a least-squares quadratic (or, when the samples do not fix one,
// affine) model of the points over the pixel offsets; *pixel_size receives the surface's extent
// of one pixel there (mm): the larger of the model's steps along u and v.
Eigen::Vector3d interpolate_surface(const std::vector<SurfaceSample>& samples, double* pixel_size);

}  // namespace qobemu::vision
