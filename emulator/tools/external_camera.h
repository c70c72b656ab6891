// An external 2-D camera next to a 3-D camera: any camera whose image size, intrinsics (9) and
// distortion (5) the caller gives, projecting as DESIGN's pinhole model with Brown-Conrady
// distortion. Its extrinsic maps a point from the 3-D camera's point-map frame into the external
// camera's frame: p_ext = R p + t (mm).
#pragma once

#include <memory>

#include <Eigen/Core>

#include "store/store.h"

namespace qobemu::vision {

struct ExternalCamera {
    int width = 0;
    int height = 0;
    double K[9] = {};     // row by row: fx, 0, cx, 0, fy, cy, 0, 0, 1
    double dist[5] = {};  // k1, k2, p1, p2, k3
};

// One board view: the 3-D camera's image and point map (on one pixel grid) and the external
// camera's view of the same board as width x height bytes, one grey value per pixel, row by row.
struct ExternalView {
    ImageObject* image = nullptr;
    PointMapObject* point_map = nullptr;
    const unsigned char* external = nullptr;
};

// The external camera's extrinsic from three board views: the coded circle markers (default
// family) are located in 3-D from each view's image and point map, found in the external view
// and paired by code; PnP on each view starts a Levenberg-Marquardt refinement of the one
// extrinsic over the pairs of all three views. *rms: the RMS reprojection error (pixels).
// False with the last error set as "<operation>: <reason>".
bool external_camera_pose(const char* operation, const ExternalView (&views)[3],
                          const ExternalCamera& camera, Eigen::Matrix4d* extrinsic, double* rms);

// The point map the external camera would see: every valid point is moved into the external
// camera's frame and splatted onto its pixel grid (the nearest pixel; the nearest point wins);
// pixels no point reaches are NaN. Normals, when the source has them, are turned with the points.
// A new caller-owned point map (not yet in a table), or null with the last error set.
std::shared_ptr<PointMapObject> external_point_map(const char* operation, PointMapObject& point_map,
                                                   const ExternalCamera& camera,
                                                   const Eigen::Matrix4d& extrinsic);

}  // namespace qobemu::vision
