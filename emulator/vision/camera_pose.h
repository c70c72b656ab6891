// The pose of a camera from 3-D points and the pixels where it sees them: a linear start and a
// Levenberg-Marquardt refinement that minimises the reprojection error under the full lens model.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "vision/lens.h"
#include "vision/rigid_fit.h"

namespace qobemu::vision {

// A point (any frame the pose starts from) and the pixel where the camera sees it.
struct ImagePair {
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    Eigen::Vector2d pixel = Eigen::Vector2d::Zero();
};

// A linear estimate of the pose (p_camera = R p + t) from at least 4 pairs, on pixels with the
// distortion taken out: a plane-to-image homography when the points lie near one plane (or are
// too few for more), otherwise the direct linear transform of the 3 x 4 projection. Only a start
// for refine_pose. False when the points lie nearly on one line or the estimate is not finite.
bool linear_pose(const Lens& lens, const std::vector<ImagePair>& pairs, geometry::Rigid* pose);

// Refines *pose over the pairs given by index, minimising the sum of squared pixel residuals.
// False (pose unchanged) when fewer than 3 pairs are given or a point cannot be imaged from the
// starting pose.
bool refine_pose(const Lens& lens, const std::vector<ImagePair>& pairs,
                 const std::vector<int>& indices, geometry::Rigid* pose);

// The distance (pixels) between each pair's pixel and the image of its point under the pose;
// infinity for a point that the camera cannot image.
std::vector<double> reprojection_errors(const Lens& lens, const std::vector<ImagePair>& pairs,
                                        const geometry::Rigid& pose);

}  // namespace qobemu::vision
