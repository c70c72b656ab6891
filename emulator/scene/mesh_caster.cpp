#include "scene/mesh_caster.h"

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
    take_embree_error();
    EmbreeScene scene(rtcNewScene(device));
    for (std::size_t id = 0; id < meshes.size(); ++id) {
        RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
        if (instance == nullptr) break;
        rtcSetGeometryInstancedScene(instance, meshes[id].mesh->shape().embree());
        float transform[12];
        meshes[id].mesh->instance_transform(transform);
        rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, transform);
        rtcCommitGeometry(instance);
        rtcAttachGeometryByID(scene.get(), instance, unsigned(id));
        rtcReleaseGeometry(instance);
    }
    rtcSetSceneFlags(scene.get(), RTC_SCENE_FLAG_ROBUST);
    rtcCommitScene(scene.get());
    const std::string error = take_embree_error();
    if (!error.empty()) {
        *why = "the ray caster could not place the meshes (" + error + ")";
        return nullptr;
    }
    return std::unique_ptr<const MeshCaster>(new MeshCaster(std::move(scene), std::move(meshes)));
}

bool MeshCaster::intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                           double t_min, double t_max, double* t, Eigen::Vector3d* normal,
                           int* object) const {
    RTCRayHit query = ray_query(origin, direction, t_min, t_max);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(scene_.get(), &context, &query);
    const unsigned id = query.hit.instID[0];
    if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID || id >= meshes_.size()) return false;
    double at;
    if (!meshes_[id].mesh->crossing(origin, direction, query.hit.primID, &at, normal)) {
        return false;
    }
    if (!(at > t_min && at < t_max)) return false;
    *t = at;
    *object = meshes_[id].object;
    return true;
}

bool MeshCaster::occluded(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                          double t_min, double t_max) const {
    RTCRay ray = ray_query(origin, direction, t_min, t_max).ray;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcOccluded1(scene_.get(), &context, &ray);
    return ray.tfar < 0.0f;  // Embree marks an occluded ray with tfar = -inf
}

}  // namespace scene
}  // namespace qobemu
