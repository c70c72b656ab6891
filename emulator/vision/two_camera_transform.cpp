/*
 * Finds the rigid motion between two cameras from coded markers that both of them see. For each
 * camera, markers detected in the image are looked up in the point map to get 3-D centres keyed by
 * code. Codes present in both sets become point pairs, each with its own tolerance, and a robust
 * fit turns the pairs into the motion. Failures go through the shared last-error state and come
 * back as error codes.
 */
#include "vision/two_camera_transform.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/last_error.h"
#include "vision/image_markers.h"
#include "vision/marker_centres.h"

namespace qobemu::vision {

namespace {

std::string size_text(const QOB::Size& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// How far (pixels) a detected centre may be off the image of the true centre without noise; a
// pair's tolerance in the fit is never below this many pixels' extent of both views.
constexpr double kCentrePixels = 0.2;

// pixel_size is the surface's extent of one pixel at the centre; it converts kCentrePixels into a
// length.
struct Centre {
    Eigen::Vector3d point;
    double pixel_size = 0;
};

// The 3-D centres of the markers of one image whose code occurs once in it, by code.
bool centres_of(const char* operation, const char* which, PointMapObject& point_map,
                ImageObject& image, const QOB::CodedCircleMarkerType& type,
                std::map<int, Centre>* centres) {
    std::vector<MarkerDetection> found;
    if (!detect_in_image(operation, image, type, &found)) return false;
    PointMapCopy points;
    if (!copy_of(operation, point_map, &points)) return false;
    QOB::Size image_size;
    {
        // The lock is held only while the size is copied, not during detection or the lookups
        // below.
        std::lock_guard<std::mutex> lock(image.mutex);
        image_size = image.size;
    }
    // Marker positions are image pixels used directly as point map positions, so they mean the
    // same place only when both sizes agree.
    if (image_size.width != points.size.width || image_size.height != points.size.height) {
        return fail(kInvalidArgument, std::string(operation) + ": the " + which + " image is " +
                                          size_text(image_size) + " pixels but its point map " +
                                          size_text(points.size) + "; they must match");
    }
    // Counting comes first because a repeated code cannot tell which marker matches the other
    // view: codes 7, 7, 9 leave only 9.
    std::map<int, int> seen;
    for (const auto& marker : found) ++seen[marker.code];
    for (const auto& marker : found) {
        if (seen[marker.code] != 1) continue;
        // A marker for which marker_centre reports failure is left out, and the others still
        // count.
        Centre centre;
        if (marker_centre(points.points.data(), points.size.width, points.size.height, marker.x,
                          marker.y, &centre.point, &centre.pixel_size)) {
            (*centres)[marker.code] = centre;
        }
    }
    return true;
}

}  // namespace

// Returns the number of pairs the fit kept, or an error code; *motion is written only after a
// successful fit.
int two_camera_transform(const char* operation, PointMapObject& point_map1, ImageObject& image1,
                         PointMapObject& point_map2, ImageObject& image2,
                         const QOB::CodedCircleMarkerType& type, RigidMotion* motion) {
    std::map<int, Centre> first, second;
    if (!centres_of(operation, "first", point_map1, image1, type, &first) ||
        !centres_of(operation, "second", point_map2, image2, type, &second)) {
        // A failure that left no error code still has to return one, so kInvalidArgument stands
        // in.
        return error_code() != kOk ? error_code() : int(kInvalidArgument);
    }
    std::vector<Eigen::Vector3d> from, to;
    std::vector<double> floors;
    for (const auto& [code, centre] : first) {
        const auto other = second.find(code);
        if (other == second.end()) continue;
        from.push_back(centre.point);
        to.push_back(other->second.point);
        // Combines both views' pixel extents: 0.3 and 0.4 mm give 0.2 * 0.5 = 0.1 mm.
        floors.push_back(kCentrePixels * std::hypot(centre.pixel_size, other->second.pixel_size));
    }
    RobustFit fit;
    std::string why;
    // The reasons for failure come back in why and are passed on with the operation's name in
    // front.
    switch (fit_rigid_robust(from, to, floors, &fit, &why)) {
        case RobustFitOutcome::kTooFew:
            fail(kNotFound, std::string(operation) + ": " + why);
            return kNotFound;
        case RobustFitOutcome::kCollinear:
            fail(kInvalidArgument, std::string(operation) + ": " + why);
            return kInvalidArgument;
        case RobustFitOutcome::kFitted: break;
    }
    *motion = fit.motion;
    return int(fit.inliers.size());
}

}  // namespace qobemu::vision
