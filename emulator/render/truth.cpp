/*
 * Reports what a capture's rays really met, from the geometry that the truth shares with the
 * capture. Nothing is traced again: points are rebuilt from each pixel's range and ray, limited to
 * the ROI and moved by the output transform, with no noise, filtering or scale error. The object
 * list is read from the same geometry's scene. A truth without geometry has size 0 and leaves the
 * output arrays untouched.
 */
#include "render/truth.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "render/geometry.h"
#include "render/parallel.h"
#include "render/roi_rules.h"
#include "scene/objects.h"

namespace qobemu {
namespace camera {

int truth_width(const Truth& truth) { return truth.geometry ? truth.geometry->width : 0; }
int truth_height(const Truth& truth) { return truth.geometry ? truth.geometry->height : 0; }

// An output that is null is skipped. The others must have room for truth_width * truth_height
// pixels, with three values per pixel for points and normals.
void fill_truth(const Truth& truth, std::int32_t* objects, double* points, double* normals) {
    if (!truth.geometry) return;
    const Geometry& g = *truth.geometry;
    const Eigen::Matrix3d L = truth.output.topLeftCorner<3, 3>();
    const Eigen::Vector3d t = truth.output.topRightCorner<3, 1>();
    // Skips the arithmetic for an exact identity, as transform_output does, so that both keep the
    // same bits.
    const bool identity = truth.output == Eigen::Matrix4d::Identity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for_rows(g.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                const Surface& s = g.surfaces[i];
                // A pixel whose ray met nothing or that lies outside the ROI gets object -1 and
                // NaN coordinates.
                const bool seen = s.range == s.range && roi_contains(truth.roi, u, v);
                if (objects) objects[i] = seen ? s.object : -1;
                const double* d = g.rays->at(i);
                // The point as the capture computes it, so that a noise-free capture agrees
                // with it to the last bit.
                Eigen::Vector3d p(s.range * d[0], s.range * d[1], s.range * d[2]);
                Eigen::Vector3d n(s.normal[0], s.normal[1], s.normal[2]);
                if (!identity) {
                    p = L * p + t;
                    // The same order of operations as in transform_output, with the length
                    // restored after the linear part.
                    n = (L * n).normalized();
                }
                for (int k = 0; k < 3; ++k) {
                    if (points) points[3 * i + k] = seen ? p[k] : nan;
                    if (normals) normals[3 * i + k] = seen ? n[k] : nan;
                }
            }
        }
    });
}

std::string truth_objects(const Truth& truth) {
    nlohmann::json list = nlohmann::json::array();
    if (truth.geometry && truth.geometry->scene) {
        const scene::Scene& scene = *truth.geometry->scene;
        for (std::size_t i = 0; i < scene.object_count(); ++i) {
            const scene::Object& object = scene.object(i);
            list.push_back({{"name", object.name()}, {"type", object.type()}});
        }
    }
    // Names may hold bytes that are not valid UTF-8. The replace handler substitutes them, where
    // the default one would throw.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace camera
}  // namespace qobemu
