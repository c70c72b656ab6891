#include "tools/compensator.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/last_error.h"
#include "vision/transform_point_cloud.h"

namespace qobemu::vision {

namespace {

// The fewest markers that fix a rigid motion.
constexpr int kMinMarkers = 3;

// The markers of the default family (N = 12, ratios 2 and 3) seen in the image, located in the
// point map; "given" names the image in the message when its size differs from the map's.
bool fixed_markers(const char* operation, PointMapObject& point_map, ImageObject& image,
                   std::map<int, MarkerPoint>* found) {
    const QOB::CodedCircleMarkerType type;
    return marker_points(operation, "given", point_map, image, type, found);
}

std::string markers_text(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " marker" : " markers");
}

bool refuse(int code, const char* operation, const std::string& reason) {
    return fail(code, std::string(operation) + ": " + reason);
}

}  // namespace

int FixedMarkerCompensator::initialize(const char* operation, PointMapObject& point_map,
                                       ImageObject& image, int count) {
    if (count < kMinMarkers) {
        refuse(kInvalidArgument, operation,
               "the count of fixed markers expected is " + std::to_string(count) +
                   "; at least 3 are needed to fix a motion");
        return kInvalidArgument;
    }
    std::map<int, MarkerPoint> found;
    if (!fixed_markers(operation, point_map, image, &found)) {
        return error_code() != kOk ? error_code() : int(kInvalidArgument);
    }
    if (found.size() < std::size_t(count)) {
        refuse(kNotFound, operation,
               "found " + std::to_string(found.size()) + " of the " + std::to_string(count) +
                   " fixed markers expected");
        return kNotFound;
    }
    // A reference on one line would make every later update fail; say so now.
    std::vector<Eigen::Vector3d> centres;
    std::vector<int> all;
    for (const auto& entry : found) {
        all.push_back(int(centres.size()));
        centres.push_back(entry.second.point);
    }
    if (nearly_collinear(centres, all)) {
        refuse(kInvalidArgument, operation,
               "the " + markers_text(found.size()) +
                   " found lie on one line, which leaves the rotation about it undetermined");
        return kInvalidArgument;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    reference_ = std::move(found);
    has_motion_ = false;  // a motion found against the earlier reference means nothing now
    return int(reference_.size());
}

bool FixedMarkerCompensator::update(const char* operation, PointMapObject& point_map,
                                    ImageObject& image, double* displacement) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reference_.empty()) {
            return refuse(kInvalidState, operation,
                          "no reference recorded; Initialize must succeed first");
        }
    }
    // Detection is the long part and runs without the lock; the pairing and fit use whatever
    // reference is current once the markers are known (a reference, once recorded, never goes).
    std::map<int, MarkerPoint> found;
    if (!fixed_markers(operation, point_map, image, &found)) return false;

    std::lock_guard<std::mutex> lock(mutex_);
    const MarkerPairs pairs = pair_by_code(found, reference_);
    const std::string found_again = "found " + std::to_string(pairs.first.size()) + " of the " +
                                    std::to_string(reference_.size()) + " reference markers";
    RobustFit fit;
    std::string why;
    switch (fit_rigid_robust(pairs.first, pairs.second, pairs.floors, &fit, &why)) {
        case RobustFitOutcome::kTooFew:
            return refuse(kNotFound, operation, found_again + "; at least 3 are needed");
        case RobustFitOutcome::kCollinear:
            return refuse(kNotFound, operation,
                          found_again +
                              " and they lie on one line, which leaves the rotation about it "
                              "undetermined");
        case RobustFitOutcome::kFitted: break;
    }
    double sum = 0;
    for (const int i : fit.inliers) {
        sum += (pairs.first[std::size_t(i)] - pairs.second[std::size_t(i)]).squaredNorm();
    }
    *displacement = std::sqrt(sum / double(fit.inliers.size()));
    motion_ = fit.motion;
    has_motion_ = true;
    return true;
}

bool FixedMarkerCompensator::apply(const char* operation, PointMapObject& point_map) {
    geometry::Rigid motion;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!has_motion_) {
            return refuse(kInvalidState, operation,
                          "no successful Update since the reference was recorded");
        }
        motion = motion_;
    }
    std::lock_guard<std::mutex> lock(point_map.mutex);
    transform_point_cloud(motion.R, motion.t, point_map.points, point_map.normals,
                          point_map.pixels());
    return true;
}

}  // namespace qobemu::vision
