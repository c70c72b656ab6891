// Robust estimation of the rigid motion between two sets of paired 3-D points.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

#include "geometry/rigid.h"

namespace qobemu::vision {

// The least-squares rigid motion (Kabsch/Umeyama without scale) taking from[i] to to[i], over
// the indices given; reflections are excluded. Needs at least 3 indices.
geometry::Rigid fit_rigid(const std::vector<Eigen::Vector3d>& from,
                          const std::vector<Eigen::Vector3d>& to, const std::vector<int>& indices);

// Whether the points are too close to one line to fix a rotation: their spread across the best
// line is below 1e-3 of their spread along it (or below 1 um).
bool nearly_collinear(const std::vector<Eigen::Vector3d>& points, const std::vector<int>& indices);

struct RobustFit {
    geometry::Rigid motion;
    std::vector<int> inliers;  // ascending indices of the pairs the motion was fitted to
};

enum class RobustFitOutcome { kFitted, kTooFew, kCollinear };

// The rigid motion with to[i] = R from[i] + t for the pairs that agree with it.
//
// Samples of 3 pairs (all of them when there are at most kMaxSamples triples, otherwise
// kMaxSamples drawn with a fixed seed, so the result never varies) give candidate motions;
// samples whose triangle is nearly degenerate in either set are refused. A candidate is scored by
// a middle order statistic of the residual distances (least median of squares), which needs no
// tolerance in millimetres and bears up to nearly half the pairs being wrong. The best candidate
// sets the noise scale; pairs within 4.5 deviations of the noise are inliers, and the motion is
// refitted to them by least squares until the inliers stop changing. Noise-free points leave
// too small a scale for the errors that do not come from noise (a detector's bias of a few
// hundredths of a pixel), so a pair's tolerance never drops below floors[i] (mm).
//
// kTooFew for fewer than 3 pairs, kCollinear when the pairs (or every sample) lie nearly on one
// line; *why then holds the reason, phrased to follow "<operation>: ".
RobustFitOutcome fit_rigid_robust(const std::vector<Eigen::Vector3d>& from,
                                  const std::vector<Eigen::Vector3d>& to,
                                  const std::vector<double>& floors, RobustFit* fit,
                                  std::string* why);

constexpr long kMaxSamples = 4000;

}  // namespace qobemu::vision
