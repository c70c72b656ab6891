// Plane-to-image homographies from point pairs.
#pragma once

#include <vector>

#include <Eigen/Core>

namespace qobemu::vision {

// The homography H with to[i] ~ H (from[i], 1) that best fits at least 4 pairs: the direct
// linear solution on coordinates centred and scaled to unit spread on both sides, which keeps
// it well conditioned. False when the pairs fix none (fewer than 4, or from-points on one line).
bool fit_homography(const std::vector<Eigen::Vector2d>& from,
                    const std::vector<Eigen::Vector2d>& to, Eigen::Matrix3d* H);

// The image of a point under a homography.
Eigen::Vector2d apply_homography(const Eigen::Matrix3d& H, const Eigen::Vector2d& point);

}  // namespace qobemu::vision
