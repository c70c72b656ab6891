// The external camera's point map: a z-buffered splat of the source's valid points, each onto
// the pixel nearest to where the external camera images it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/errors.h"
#include "core/last_error.h"
#include "tools/external_camera.h"
#include "vision/lens.h"

namespace qobemu::vision {

// Works forward from source points to target pixels, so a target grid finer than the projected
// points keeps NaN gaps between them; nothing is interpolated.
std::shared_ptr<PointMapObject> external_point_map(const char* operation, PointMapObject& point_map,
                                                   const ExternalCamera& camera,
                                                   const Eigen::Matrix4d& extrinsic) {
    PointMapCopy source;
    if (!copy_of(operation, point_map, &source)) return nullptr;
    const bool with_normals = !source.normals.empty();
    QOB::Size size;
    size.width = camera.width;
    size.height = camera.height;
    auto target = new_point_map(
        operation, with_normals ? QOB::PointMapType::PointsNormals : QOB::PointMapType::PointsOnly,
        size);
    if (!target) return nullptr;
    const std::size_t pixels = target->pixels();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::fill(target->points, target->points + 3 * pixels, kNaN);
    if (with_normals) std::fill(target->normals, target->normals + 3 * pixels, kNaN);
    std::vector<double> nearest;
    try {
        // Infinity lets the first point with a finite depth take its pixel.
        nearest.assign(pixels, std::numeric_limits<double>::infinity());
    } catch (const std::bad_alloc&) {
        fail(kOutOfMemory, std::string(operation) + ": out of memory for the depth buffer");
        return nullptr;
    }

    const Lens lens(camera.K, camera.dist);
    const Eigen::Matrix3d R = extrinsic.topLeftCorner<3, 3>();
    const Eigen::Vector3d t = extrinsic.topRightCorner<3, 1>();
    const std::size_t count = std::size_t(source.size.width) * std::size_t(source.size.height);
    for (std::size_t i = 0; i < count; ++i) {
        const Eigen::Vector3d p(source.points[3 * i], source.points[3 * i + 1],
                                source.points[3 * i + 2]);
        // Invalid source points are skipped here, so they cannot claim a pixel.
        if (!p.allFinite()) continue;
        const Eigen::Vector3d q = R * p + t;
        Eigen::Vector2d pixel;
        if (!lens.project(q, &pixel)) continue;  // behind the camera or beyond its lens
        // Integer coordinates are pixel centres: with a width of 640, u = 639.4 rounds to 639 and
        // stays, while 639.5 rounds to 640 and is dropped.
        const double u = std::round(pixel.x()), v = std::round(pixel.y());
        // The range is tested on doubles, before the casts below, since casting a negative or too
        // large value to an index is undefined. The negated form also drops NaN.
        if (!(u >= 0 && v >= 0 && u < camera.width && v < camera.height)) continue;
        const std::size_t k = std::size_t(v) * std::size_t(camera.width) + std::size_t(u);
        // Depth is z along the optical axis, not the distance to the camera. The comparison is
        // strict, so of two equal depths the earlier source point stays.
        if (!(q.z() < nearest[k])) continue;  // a nearer point already covers the pixel
        nearest[k] = q.z();
        for (int c = 0; c < 3; ++c) target->points[3 * k + std::size_t(c)] = q[c];
        if (with_normals) {
            // Normals are directions, so they take the rotation without t. They are written along
            // with the point, so a nearer point replaces both and the pixel never mixes two
            // sources.
            const Eigen::Vector3d n(source.normals[3 * i], source.normals[3 * i + 1],
                                    source.normals[3 * i + 2]);
            const Eigen::Vector3d turned = R * n;
            for (int c = 0; c < 3; ++c) target->normals[3 * k + std::size_t(c)] = turned[c];
        }
    }
    return target;
}

}  // namespace qobemu::vision
