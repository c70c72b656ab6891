/*
 * Shares one Embree device across the process and turns rays held in doubles into its float
 * queries. A callback stores the error text per thread until take_embree_error hands it over.
 */
#include "scene/embree.h"

#include <algorithm>
#include <limits>

namespace qobemu {
namespace scene {
namespace {

thread_local std::string last_error;

void remember_error(void* /*user*/, RTCError code, const char* text) {
    last_error = "Embree error " + std::to_string(int(code)) + (text ? std::string(": ") + text : "");
}

}  // namespace

RTCDevice embree_device() {
    // Initialised once even when threads race to the first call; if creation fails, later calls
    // return the same null.
    static RTCDevice device = [] {
        // Builds use Embree's own thread pool; verbose 0 keeps it from printing.
        RTCDevice made = rtcNewDevice("verbose=0");
        if (made != nullptr) rtcSetDeviceErrorFunction(made, remember_error, nullptr);
        return made;
    }();
    return device;
}

RTCRayHit ray_query(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                    double t_max) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    RTCRayHit query;
    query.ray.org_x = float(origin.x());
    query.ray.org_y = float(origin.y());
    query.ray.org_z = float(origin.z());
    query.ray.dir_x = float(direction.x());
    query.ray.dir_y = float(direction.y());
    query.ray.dir_z = float(direction.z());
    // Clamped before the cast, since a double beyond float's range has no defined conversion: an
    // infinite t_max becomes the largest float.
    query.ray.tnear = float(std::clamp(t_min, 0.0, kLargest));
    query.ray.tfar = float(std::clamp(t_max, 0.0, kLargest));
    query.ray.time = 0.0f;
    query.ray.mask = ~0u;
    query.ray.id = 0;
    query.ray.flags = 0;
    // Embree leaves this alone on a miss, so callers test it to tell a hit.
    query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return query;
}

std::string take_embree_error() {
    std::string out;
    out.swap(last_error);
    return out;
}

}  // namespace scene
}  // namespace qobemu
