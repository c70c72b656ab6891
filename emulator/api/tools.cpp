// The measurement tools that work on coded circle markers and rigid transforms.
#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>

#include <Eigen/Core>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "data/store.h"
#include "sdk/QOB.h"
#include "vision/transform_point_cloud.h"

using namespace qobemu;

namespace {

// Sector counts whose codes the detector can read.
constexpr int kMinSectors = 4;
constexpr int kMaxSectors = 24;

bool check_marker_type(const char* operation, const QOB::CodedCircleMarkerType& type) {
    const std::string prefix = std::string(operation) + ": ";
    if (type.N < kMinSectors || type.N > kMaxSectors) {
        return fail(kInvalidArgument, prefix + "marker type N is " + std::to_string(type.N) +
                                          ", not between " + std::to_string(kMinSectors) + " and " +
                                          std::to_string(kMaxSectors));
    }
    if (!std::isfinite(type.r1_to_r0_ratio) || !std::isfinite(type.r2_to_r0_ratio)) {
        return fail(kInvalidArgument, prefix + "marker type ratios must be finite");
    }
    if (!(type.r1_to_r0_ratio > 1.0)) {
        return fail(kInvalidArgument, prefix + "marker type r1_to_r0_ratio must be greater than 1");
    }
    if (!(type.r2_to_r0_ratio > type.r1_to_r0_ratio)) {
        return fail(kInvalidArgument,
                    prefix + "marker type r2_to_r0_ratio must be greater than r1_to_r0_ratio");
    }
    return true;
}

bool all_finite(const double* values, int n) {
    return std::all_of(values, values + n, [](double v) { return std::isfinite(v); });
}

int last_code() { return error_code() != kOk ? error_code() : int(kInvalidArgument); }

}  // namespace

int QOB::DetectCodedCircleMarker(const Image& image, const CodedCircleMarkerType& type, int* count,
                                 CodedCircleMarker* markers) {
    const char* operation = "DetectCodedCircleMarker";
    Call call(operation, Args()
                             .handle(value_of(image))
                             .record("CodedCircleMarkerType")
                             .pointer(count)
                             .pointer(markers));
    if (count == nullptr || markers == nullptr) {
        fail(kInvalidArgument, std::string(operation) + ": no " +
                                   (count == nullptr ? "count" : "marker array") + " given");
        return call.result(static_cast<int>(kInvalidArgument));
    }
    int found = 0;
    const bool usable =
        live_object(operation, images(), image, "image") && check_marker_type(operation, type);
    // The detector plugs in here: with a usable image and type it writes the markers it finds
    // from markers[0] on and sets found.
    if (call.writes_outputs()) {
        // An injected count is reported as it is; with no capacity given, no records go with it.
        const auto injected = call.count();
        *count =
            injected ? static_cast<int>(std::min<unsigned long long>(*injected, INT_MAX)) : found;
    }
    return call.result(usable ? static_cast<int>(kOk) : last_code());
}

int QOB::GetTwoCameraTransformByCodedCircleMarker(const PointMap& point_map1, const Image& image1,
                                                  const PointMap& point_map2, const Image& image2,
                                                  const CodedCircleMarkerType& type,
                                                  double* rotation, double* translation) {
    const char* operation = "GetTwoCameraTransformByCodedCircleMarker";
    Call call(operation, Args()
                             .handle(value_of(point_map1))
                             .handle(value_of(image1))
                             .handle(value_of(point_map2))
                             .handle(value_of(image2))
                             .record("CodedCircleMarkerType")
                             .pointer(rotation)
                             .pointer(translation));
    if (rotation == nullptr || translation == nullptr) {
        fail(kInvalidArgument, std::string(operation) + ": no " +
                                   (rotation == nullptr ? "rotation" : "translation") +
                                   " storage given");
        return call.result(static_cast<int>(kInvalidArgument));
    }
    const bool usable = live_object(operation, point_maps(), point_map1, "point map") &&
                        live_object(operation, images(), image1, "image") &&
                        live_object(operation, point_maps(), point_map2, "point map") &&
                        live_object(operation, images(), image2, "image") &&
                        check_marker_type(operation, type);
    if (usable) {
        fail(kNotImplemented, std::string(operation) + ": the emulator does not offer it yet");
    }
    return call.result(last_code());
}

void QOB::TransformPointCloud(const double* rotation, const double* translation,
                              PointMap& point_map) {
    const char* operation = "TransformPointCloud";
    Call call(operation, Args().pointer(rotation).pointer(translation).handle(value_of(point_map)));
    if (rotation == nullptr || translation == nullptr) {
        fail(kInvalidArgument, std::string(operation) + ": no " +
                                   (rotation == nullptr ? "rotation" : "translation") + " given");
        return;
    }
    auto map = live_object(operation, point_maps(), point_map, "point map");
    if (!map) return;
    // One NaN or infinity in the motion would wipe out every point of the map.
    if (!all_finite(rotation, 9) || !all_finite(translation, 3)) {
        fail(kInvalidArgument,
             std::string(operation) + ": the rotation and translation must be finite");
        return;
    }
    if (!call.writes_outputs()) return;
    const Eigen::Matrix3d R =
        Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(rotation);
    const Eigen::Vector3d t(translation[0], translation[1], translation[2]);
    std::lock_guard<std::mutex> lock(map->mutex);
    vision::transform_point_cloud(R, t, map->points, map->normals, map->pixels());
}
