/*
 * Runs the marker pipeline once per view, pairs the two results by code and hands the pairs with
 * their tolerance floors to a robust rigid fit. Each failure ends in a negative code with the last
 * error set, and *motion is written only after a successful fit.
 */
#include "tools/two_camera_transform.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/last_error.h"
#include "tools/marker_points.h"

namespace qobemu::vision {

int two_camera_transform(const char* operation, PointMapObject& point_map1, ImageObject& image1,
                         PointMapObject& point_map2, ImageObject& image2,
                         const QOB::CodedCircleMarkerType& type, geometry::Rigid* motion) {
    std::map<int, MarkerPoint> first, second;
    // The second view is not searched once the first has failed, so the last error describes the
    // first failure.
    if (!marker_points(operation, "first", point_map1, image1, type, &first) ||
        !marker_points(operation, "second", point_map2, image2, type, &second)) {
        // The fallback keeps a failed step from being returned as kOk.
        return error_code() != kOk ? error_code() : int(kInvalidArgument);
    }
    const MarkerPairs pairs = pair_by_code(first, second);
    RobustFit fit;
    std::string why;
    switch (fit_rigid_robust(pairs.first, pairs.second, pairs.floors, &fit, &why)) {
        case RobustFitOutcome::kTooFew:
            fail(kNotFound, std::string(operation) + ": " + why);
            return kNotFound;
        case RobustFitOutcome::kCollinear:
            fail(kInvalidArgument, std::string(operation) + ": " + why);
            return kInvalidArgument;
        case RobustFitOutcome::kFitted: break;
    }
    *motion = fit.motion;
    // Counts the fit's inliers, which may be fewer than the markers common to both images.
    return int(fit.inliers.size());
}

}  // namespace qobemu::vision
