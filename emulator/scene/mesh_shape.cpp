// Loading a mesh file into Embree, once per file.
#include "scene/mesh_shape.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "formats/mesh_files.h"

namespace qobemu {
namespace scene {
namespace {

using Eigen::Vector3d;

// The index is widened before it is multiplied: in 32 bits, 3 * i would wrap from i = 1431655766
// on. Going from float to double is exact.
Vector3d vertex(const float* vertices, unsigned i) {
    return Vector3d(vertices[3 * std::size_t(i)], vertices[3 * std::size_t(i) + 1],
                    vertices[3 * std::size_t(i) + 2]);
}

// The triangles of non-zero area (in double precision, from the exact float corners).
std::vector<unsigned> proper_triangles(const TriangleMesh& mesh) {
    std::vector<unsigned> kept;
    kept.reserve(mesh.triangles.size());
    const float* v = mesh.vertices.data();
    for (std::size_t i = 0; i < mesh.triangles.size(); i += 3) {
        const unsigned a = mesh.triangles[i], b = mesh.triangles[i + 1], c = mesh.triangles[i + 2];
        // The cross product is twice the area in length. Corners (0,0,0), (1,0,0) and (2,0,0) give
        // (1,0,0) x (2,0,0) = 0, so that triangle is skipped.
        const Vector3d n = (vertex(v, b) - vertex(v, a)).cross(vertex(v, c) - vertex(v, a));
        // Written as a negation so that a NaN area is skipped as well.
        if (!(n.squaredNorm() > 0.0)) continue;
        // The indices still refer to the mesh's full vertex list, but triangles are renumbered:
        // after a skipped one, later triangles move down by one.
        kept.insert(kept.end(), {a, b, c});
    }
    return kept;
}

// Embree's copy of the triangles in a committed scene of their own; null with *why on failure.
std::shared_ptr<const MeshShape> build_shape(const TriangleMesh& mesh,
                                             const std::vector<unsigned>& triangles,
                                             std::string* why) {
    RTCDevice device = embree_device();
    if (device == nullptr) {
        *why = "the ray caster could not start";
        return nullptr;
    }
    take_embree_error();
    EmbreeScene scene(rtcNewScene(device));
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const std::size_t vertex_count = mesh.vertex_count(), triangle_count = triangles.size() / 3;
    // Embree allocates and owns both buffers. The pointers are used to fill them here and are then
    // kept by MeshShape for reading corners.
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertex_count));
    auto* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                3 * sizeof(unsigned), triangle_count));
    if (scene == nullptr || vertices == nullptr || indices == nullptr) {
        // The geometry is not attached to a scene yet, so it has to be released here.
        rtcReleaseGeometry(geometry);
        *why = "not enough memory for its triangles";
        return nullptr;
    }
    std::copy(mesh.vertices.begin(), mesh.vertices.end(), vertices);
    std::copy(triangles.begin(), triangles.end(), indices);
    // The buffers must be filled before this commit, and the geometry committed before the scene
    // is.
    rtcCommitGeometry(geometry);
    rtcAttachGeometryByID(scene.get(), geometry, 0);
    rtcReleaseGeometry(geometry);  // the scene holds it
    // Robust: rays through shared edges and vertices never slip between two triangles.
    rtcSetSceneFlags(scene.get(), RTCSceneFlags(RTC_SCENE_FLAG_ROBUST));
    rtcCommitScene(scene.get());
    const std::string error = take_embree_error();
    if (!error.empty()) {
        *why = "the ray caster could not take it (" + error + ")";
        return nullptr;
    }
    // Taken over all vertices, including those that no kept triangle uses, so it may exceed what
    // the triangles need but never falls short. Vertices (1,0,0) and (0,3,4) give 5.
    double radius = 0.0;
    for (std::size_t i = 0; i < vertex_count; ++i)
        radius = std::max(radius, vertex(vertices, unsigned(i)).norm());
    return std::make_shared<MeshShape>(std::move(scene), vertices, indices, triangle_count,
                                       radius);
}

std::shared_ptr<const MeshShape> read_shape(const std::string& path, std::string* why) {
    TriangleMesh mesh;
    if (!read_mesh(path, &mesh, why)) return nullptr;
    const std::vector<unsigned> triangles = proper_triangles(mesh);
    if (triangles.empty()) {
        *why = "no triangles of non-zero area";
        return nullptr;
    }
    return build_shape(mesh, triangles, why);
}

// The loaded files, by what identifies a file's content: its device, inode, size and
// modification time. Entries expire with the last object that holds their shape.
struct ShapeCache {
    std::mutex mutex;
    // Weak pointers, so the cache itself keeps no shape in memory. The mutex guards this map.
    std::map<std::string, std::weak_ptr<const MeshShape>> shapes;
};

ShapeCache& shape_cache() {
    static ShapeCache cache;
    return cache;
}

// The separators keep different files apart: device 1 with inode 23 gives 1:23, device 12 with
// inode 3 gives 12:3.
std::string identity_of(const struct stat& s) {
    return std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino) + ":" +
           std::to_string(s.st_size) + ":" + std::to_string(s.st_mtim.tv_sec) + "." +
           std::to_string(s.st_mtim.tv_nsec);
}

}  // namespace

MeshShape::MeshShape(EmbreeScene scene, const float* vertices, const unsigned* triangles,
                     std::size_t triangle_count, double radius)
    : scene_(std::move(scene)),
      vertices_(vertices),
      triangles_(triangles),
      triangle_count_(triangle_count),
      radius_(radius) {}

// There is no range check: i must be below triangle_count_. It counts kept triangles, as Embree's
// primID does.
void MeshShape::corners(unsigned i, Vector3d corner[3]) const {
    for (int k = 0; k < 3; ++k) corner[k] = vertex(vertices_, triangles_[3 * std::size_t(i) + k]);
}

std::shared_ptr<const MeshShape> load_mesh_shape(const std::string& path, std::string* why) {
    struct stat s;
    // stat follows symbolic links, so different paths to one file yield the same key and share a
    // shape.
    if (::stat(path.c_str(), &s) != 0) {
        *why = std::string("cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(s.st_mode)) {
        *why = "not a regular file";
        return nullptr;
    }
    const std::string key = identity_of(s);
    ShapeCache& cache = shape_cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto found = cache.shapes.find(key);
        if (found != cache.shapes.end()) {
            // An entry can outlive its shape. lock then gives null and the file is loaded again.
            if (std::shared_ptr<const MeshShape> shape = found->second.lock()) return shape;
        }
    }
    // Loaded outside the lock: a large file takes a while, and other configurations may proceed.
    std::shared_ptr<const MeshShape> shape;
    // Only running out of memory becomes a reason here; other exceptions pass on to the caller.
    try {
        shape = read_shape(path, why);
    } catch (const std::bad_alloc&) {
        *why = "not enough memory for its triangles";
        return nullptr;
    }
    if (!shape) return nullptr;
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Expired entries are cleared whenever a newly loaded shape is about to be stored, so keys of
    // files no longer in use do not pile up. erase returns the next valid iterator.
    for (auto it = cache.shapes.begin(); it != cache.shapes.end();) {
        it = it->second.expired() ? cache.shapes.erase(it) : std::next(it);
    }
    // A new key gets an empty weak pointer, whose lock is null, so a first load goes on to store
    // its shape.
    auto& entry = cache.shapes[key];
    // Two threads may both have read the file. The later one drops its own copy and returns the
    // stored one, so that the objects still share a single shape.
    if (std::shared_ptr<const MeshShape> other = entry.lock()) return other;  // loaded meanwhile
    entry = shape;
    return shape;
}

}  // namespace scene
}  // namespace qobemu
