// The measurement tools that work on coded circle markers and rigid transforms.
#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "store/store.h"
#include "QOB/QOB.h"
#include "tools/image_markers.h"
#include "vision/transform_point_cloud.h"
#include "tools/two_camera_transform.h"

using namespace qobemu;

namespace {

// Checks the arguments of the marker and transform tools, resolves their handles and passes the
// live objects to the vision routines. The two marker functions return an int that carries an
// error code when an argument or handle is refused, while TransformPointCloud returns nothing and
// reports only through the last error. Results reach caller memory only if call.writes_outputs()
// allows it. Rotations cross the interface as nine doubles in row order, translations as three.
bool check_marker_type(const char* operation, const QOB::CodedCircleMarkerType& type) {
    std::string why;
    if (vision::check_family(vision::family_of(type), &why)) return true;
    return fail(kInvalidArgument, std::string(operation) + ": " + why);
}

// The SDK is given no capacity: callers provide room for this many records.
constexpr std::size_t kMarkerRoom = 1000;

bool all_finite(const double* values, int n) {
    return std::all_of(values, values + n, [](double v) { return std::isfinite(v); });
}

// Makes sure a failed step is not returned as kOk: if no error was recorded, kInvalidArgument
// stands in.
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
    // Both pointers are required, so unlike SystemListDevices this call offers no way to ask for
    // the count alone.
    if (count == nullptr || markers == nullptr) {
        fail(kInvalidArgument, std::string(operation) + ": no " +
                                   (count == nullptr ? "count" : "marker array") + " given");
        return call.result(static_cast<int>(kInvalidArgument));
    }
    std::vector<vision::MarkerDetection> found;
    auto object = live_object(operation, images(), image, "image");
    // Detection is skipped for a dead image, which leaves found empty.
    const bool usable = object && vision::detect_in_image(operation, *object, type, &found);
    // Outputs do not depend on usable: after a dead handle the count is still written, as 0 unless
    // one was injected. Injected counts are capped at INT_MAX before the cast, so a larger one
    // cannot turn negative.
    if (call.writes_outputs()) {
        // An injected count is reported as it is; with no capacity given, no records go with it.
        const auto injected = call.count();
        if (injected) {
            *count = static_cast<int>(std::min<unsigned long long>(*injected, INT_MAX));
        } else {
            // Never more records than the caller's room; the count tells how many were found.
            const std::size_t written = std::min(found.size(), kMarkerRoom);
            // With 1200 markers found, 1000 records are written and the count says 1200, so a
            // caller must not read records up to the count without its own limit.
            for (std::size_t i = 0; i < written; ++i) {
                markers[i].x = found[i].x;
                markers[i].y = found[i].y;
                markers[i].code = found[i].code;
            }
            *count = static_cast<int>(std::min<std::size_t>(found.size(), INT_MAX));
        }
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
    // Each lookup runs only if the one before it succeeded, so the first dead handle decides the
    // error and a non-null picture2 proves that all four objects are live.
    auto map1 = live_object(operation, point_maps(), point_map1, "point map");
    auto picture1 = map1 ? live_object(operation, images(), image1, "image") : nullptr;
    auto map2 = picture1 ? live_object(operation, point_maps(), point_map2, "point map") : nullptr;
    auto picture2 = map2 ? live_object(operation, images(), image2, "image") : nullptr;
    if (!picture2 || !check_marker_type(operation, type)) return call.result(last_code());
    geometry::Rigid motion;
    const int used =
        vision::two_camera_transform(operation, *map1, *picture1, *map2, *picture2, type, &motion);
    // A positive value marks a solved transform. Zero or less leaves rotation and translation
    // untouched and is returned as it is.
    if (used > 0 && call.writes_outputs()) {
        // Eigen stores matrices by column unless told otherwise, so the row-major map is what puts
        // R(0, 1) into rotation[1]; without it the caller would receive the transpose. Assigning
        // to the map writes straight into the caller's array.
        Eigen::Map<Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> rows(rotation);
        rows = motion.R;
        Eigen::Map<Eigen::Vector3d> shift(translation);
        shift = motion.t;
    }
    return call.result(used);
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
    // The point map is itself the output here, so withheld outputs mean leaving it unchanged.
    if (!call.writes_outputs()) return;
    // Copies the nine values out of row order, so rotation[1] becomes R(0, 1). As R and t are
    // copies, the caller's arrays are no longer read while the points change.
    const Eigen::Matrix3d R =
        Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(rotation);
    const Eigen::Vector3d t(translation[0], translation[1], translation[2]);
    // Taken after all checks and held while points and normals are rewritten in place. The normals
    // pointer is null for a map without normals, so the transform has to accept that.
    std::lock_guard<std::mutex> lock(map->mutex);
    vision::transform_point_cloud(R, t, map->points, map->normals, map->pixels());
}
