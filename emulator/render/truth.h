// What a 3-D capture truly saw, for scoring what it measured: per pixel of the point map, the
// scene object the reference camera sees, the true point and the true normal, with no noise, no
// filtering and no scale error, in the point map's own frame, and empty outside the capture's
// ROI. Kept cheaply: the traced geometry is shared, not copied, and the arrays are made only when
// asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

struct Geometry;

struct Truth {
    std::shared_ptr<const Geometry> geometry;
    Eigen::Matrix4d output = Eigen::Matrix4d::Identity();  // reference frame -> point-map frame
    QOB::ROI roi;
};

int truth_width(const Truth& truth);
int truth_height(const Truth& truth);

// Fills width x height entries of each array that is not null: the object's index (-1 for none),
// the point (x, y, z in mm; NaN for none) and the unit normal facing the camera (NaN for none).
void fill_truth(const Truth& truth, std::int32_t* objects, double* points, double* normals);

// The scene's objects as a JSON list, in configuration order: [{"name": "...", "type": "mesh"}].
std::string truth_objects(const Truth& truth);

}  // namespace camera
}  // namespace qobemu
