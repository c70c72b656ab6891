/*
 * Builds one Embree scene holding an instance of each placed mesh and answers ray queries against
 * it, singly or in packets of eight. For a nearest hit, Embree chooses the instance and triangle
 * in single precision, then place recomputes the crossing in double precision and applies the
 * range again. Shadow queries take Embree's answer as it is. The steps are tied together by one
 * rule: an instance's id is its index in meshes_, so that list must keep the order it was built
 * in.
 */
#include "scene/mesh_caster.h"

#include <algorithm>

#include "scene/mesh.h"

namespace qobemu {
namespace scene {

MeshCaster::MeshCaster(EmbreeScene scene, std::vector<Placed> meshes)
    : scene_(std::move(scene)), meshes_(std::move(meshes)) {}

std::unique_ptr<const MeshCaster> MeshCaster::build(std::vector<Placed> meshes, std::string* why) {
    RTCDevice device = embree_device();
    if (device == nullptr) {
        *why = "the ray caster could not start";
        return nullptr;
    }
    // Drops an error left by earlier Embree calls, so that the check after the commit reports this
    // build alone.
    take_embree_error();
    EmbreeScene scene(rtcNewScene(device));
    for (std::size_t id = 0; id < meshes.size(); ++id) {
        RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
        // Embree records an error when it returns null here, so leaving the loop early still ends
        // in the refusal below and not in a scene that lacks meshes.
        if (instance == nullptr) break;
        rtcSetGeometryInstancedScene(instance, meshes[id].mesh->shape().embree());
        float transform[12];
        meshes[id].mesh->instance_transform(transform);
        rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, transform);
        rtcCommitGeometry(instance);
        // The id given here comes back as instID in a hit, and place uses it as an index into
        // meshes_.
        rtcAttachGeometryByID(scene.get(), instance, unsigned(id));
        // The scene keeps its own reference once the instance is attached.
        rtcReleaseGeometry(instance);
    }
    rtcSetSceneFlags(scene.get(), RTC_SCENE_FLAG_ROBUST);
    rtcCommitScene(scene.get());
    // One check covers the loop and the commit, since Embree reports failures through the device
    // and not through these calls' results.
    const std::string error = take_embree_error();
    if (!error.empty()) {
        *why = "the ray caster could not place the meshes (" + error + ")";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. Moving the vector keeps
    // its order, and with it the meaning of the instance ids.
    return std::unique_ptr<const MeshCaster>(new MeshCaster(std::move(scene), std::move(meshes)));
}

namespace {

// Embree traces coherent rays fastest in packets: eight at a time, the width of AVX2.
constexpr std::size_t kLanes = 8;

void set_lane(RTCRay8* packet, std::size_t k, const RTCRay& ray) {
    packet->org_x[k] = ray.org_x, packet->org_y[k] = ray.org_y, packet->org_z[k] = ray.org_z;
    packet->dir_x[k] = ray.dir_x, packet->dir_y[k] = ray.dir_y, packet->dir_z[k] = ray.dir_z;
    packet->tnear[k] = ray.tnear, packet->tfar[k] = ray.tfar, packet->time[k] = ray.time;
    packet->mask[k] = ray.mask, packet->id[k] = ray.id, packet->flags[k] = ray.flags;
}

// Rays first .. first + count - 1 (count at most kLanes) in a packet's lanes, marked valid; idle
// lanes repeat the last ray, so every lane holds sane numbers.
void pack(const Eigen::Vector3d* origins, const Eigen::Vector3d* directions, double t_min,
          const double* t_max, std::size_t first, std::size_t count, RTCRay8* packet,
          int valid[kLanes]) {
    for (std::size_t k = 0; k < kLanes; ++k) {
        // With first = 16 and count = 3 the lanes take rays 16, 17, 18 and then 18 five more
        // times. The count must be at least 1, because count - 1 is unsigned and would wrap.
        const std::size_t i = first + std::min(k, count - 1);
        set_lane(packet, k, ray_query(origins[i], directions[i], t_min, t_max[i]).ray);
        // Embree's lane mask: -1 (all bits set) traces the lane, 0 leaves it out.
        valid[k] = k < count ? -1 : 0;
    }
}

RTCIntersectContext coherent_context() {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    return context;
}

}  // namespace

// Writes *t and *object only when it returns true, which intersect_many relies on to leave a
// missed ray's limit alone.
bool MeshCaster::place(const RTCRayHit& query, const Eigen::Vector3d& origin,
                       const Eigen::Vector3d& direction, double t_min, double t_max, double* t,
                       Eigen::Vector3d* normal, int* object) const {
    const unsigned id = query.hit.instID[0];
    // The second test also guards the index into meshes_ below.
    if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID || id >= meshes_.size()) return false;
    double at;
    if (!meshes_[id].mesh->crossing(origin, direction, query.hit.primID, &at, normal)) {
        return false;
    }
    // The double precision t can fall just outside a range that Embree's float test accepted, so
    // the strict limits are applied again. The negated form refuses a NaN too.
    if (!(at > t_min && at < t_max)) return false;
    *t = at;
    *object = meshes_[id].object;
    return true;
}

bool MeshCaster::intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                           double t_min, double t_max, double* t, Eigen::Vector3d* normal,
                           int* object) const {
    RTCRayHit query = ray_query(origin, direction, t_min, t_max);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(scene_.get(), &context, &query);
    return place(query, origin, direction, t_min, t_max, t, normal, object);
}

bool MeshCaster::occluded(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                          double t_min, double t_max) const {
    RTCRay ray = ray_query(origin, direction, t_min, t_max).ray;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcOccluded1(scene_.get(), &context, &ray);
    return ray.tfar < 0.0f;  // Embree marks an occluded ray with tfar = -inf
}

void MeshCaster::intersect_many(const Eigen::Vector3d* origins, const Eigen::Vector3d* directions,
                                std::size_t n, double t_min, double* t_max,
                                Eigen::Vector3d* normals, int* objects) const {
    RTCIntersectContext context = coherent_context();
    // For n = 20 the packets start at 0, 8 and 16 and hold 8, 8 and 4 rays.
    for (std::size_t first = 0; first < n; first += kLanes) {
        const std::size_t count = std::min(kLanes, n - first);
        alignas(32) int valid[kLanes];
        RTCRayHit8 packet;
        pack(origins, directions, t_min, t_max, first, count, &packet.ray, valid);
        // Embree writes the hit fields of a lane only when it finds something, so each lane has to
        // start out as a miss.
        for (std::size_t k = 0; k < kLanes; ++k) {
            packet.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
            packet.hit.instID[0][k] = RTC_INVALID_GEOMETRY_ID;
        }
        rtcIntersect8(valid, scene_.get(), &context, &packet);
        // Idle lanes are not read back: their index could lie past the end of the caller's arrays.
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = first + k;
            // Only the three fields that place reads are filled in.
            RTCRayHit one;
            one.hit.geomID = packet.hit.geomID[k];
            one.hit.primID = packet.hit.primID[k];
            one.hit.instID[0] = packet.hit.instID[0][k];
            // The limit goes in by value and the result comes out through the same element, so
            // place still compares against the old limit.
            place(one, origins[i], directions[i], t_min, t_max[i], &t_max[i], &normals[i],
                  &objects[i]);
        }
    }
}

void MeshCaster::occluded_many(const Eigen::Vector3d* origins, const Eigen::Vector3d* directions,
                               std::size_t n, double t_min, const double* t_max,
                               std::uint8_t* blocked) const {
    RTCIntersectContext context = coherent_context();
    for (std::size_t first = 0; first < n; first += kLanes) {
        const std::size_t count = std::min(kLanes, n - first);
        alignas(32) int valid[kLanes];
        RTCRay8 packet;
        pack(origins, directions, t_min, t_max, first, count, &packet, valid);
        rtcOccluded8(valid, scene_.get(), &context, &packet);
        // Each ray gets a 1 or a 0 here, whereas intersect_many leaves the object entry of a
        // missed ray untouched.
        for (std::size_t k = 0; k < count; ++k) blocked[first + k] = packet.tfar[k] < 0.0f;
    }
}

}  // namespace scene
}  // namespace qobemu
