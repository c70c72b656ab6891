// The accuracy test: a circle grid of known spacing measured in one image and its point map.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "store/store.h"

namespace qobemu::vision {

struct AccuracyResult {
    std::vector<Eigen::Vector2d> centres_2d;  // a * b, row by row
    std::vector<Eigen::Vector3d> centres_3d;  // a * b, row by row, point-map frame (mm)
    double mean_error = 0;                    // mean of (distance - spacing) over neighbours, mm
    double max_error = 0;                     // largest |distance - spacing|, mm
};

// Optional intrinsics of the camera that took the image; when given, a circle's 3-D centre is
// where the ray of its 2-D centre meets the plane fitted to the points of its disc.
struct AccuracyCamera {
    bool given = false;
    double K[9] = {};
    double dist[5] = {};
};

// Finds the grid of rows x cols white dots in the image (on the point map's pixel grid) and
// measures the distance between every pair of neighbours (along rows and columns) against the
// spacing. 0, or a negative code with the last error set as "<operation>: <reason>".
int accuracy_test(const char* operation, ImageObject& image, PointMapObject& point_map,
                  const AccuracyCamera& camera, int rows, int cols, double spacing,
                  AccuracyResult* result);

}  // namespace qobemu::vision
