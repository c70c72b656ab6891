// The scene of a device without configuration: a table top facing the camera near the far end
// of the working distance, seen a little from above, with three solids on it. Lengths scale with
// the far distance, so every model sees the same arrangement filling most of its view.
//
// It is written as the "scene" value a configuration would give, and read as any other: users ask
// for the value (qobemu_default_scene) and add their own objects to it.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "scene/scene.h"

namespace qobemu {
namespace scene {
namespace {

using Eigen::Vector3d;
using nlohmann::json;

json vector_value(const Vector3d& v) { return json::array({v.x(), v.y(), v.z()}); }

}  // namespace

nlohmann::json default_scene_value(double near_mm, double far_mm) {
    (void)near_mm;  // the arrangement stands well inside any working range ending at far_mm
    const double s = far_mm / 600.0;
    const double tilt = 0.15;  // radians about x: the top of the image is farther away

    // The table's frame: across, along (upwards in the image) and height (towards the camera).
    const Vector3d origin(0.0, 0.0, 0.85 * far_mm);
    const Vector3d across(1.0, 0.0, 0.0);
    const Vector3d along(0.0, std::cos(tilt), -std::sin(tilt));
    const Vector3d height(0.0, -std::sin(tilt), -std::cos(tilt));
    auto at = [&](double x, double y, double h) {
        return Vector3d(origin + s * (x * across + y * along + h * height));
    };
    // Solids sit in the table's right-handed frame (across, along, -height).
    Eigen::Matrix3d table;
    table.col(0) = across;
    table.col(1) = along;
    table.col(2) = -height;

    const double box_turn = 0.5;  // about the table's normal
    const Eigen::Matrix3d box_rotation =
        table * Eigen::AngleAxisd(box_turn, Vector3d::UnitZ()).toRotationMatrix();
    json rows = json::array();
    for (int i = 0; i < 3; ++i) rows.push_back(vector_value(box_rotation.row(i).transpose()));
    const double cylinder_turn = 0.3;
    const Vector3d cylinder_axis =
        std::cos(cylinder_turn) * across + std::sin(cylinder_turn) * along;

    json objects = json::array();
    objects.push_back({{"type", "plane"}, {"point", vector_value(origin)},
                       {"normal", vector_value(height)}, {"albedo", 0.7}});
    objects.push_back({{"type", "box"}, {"center", vector_value(at(-75, -35, 30))},
                       {"size", vector_value(s * Vector3d(90, 70, 60))}, {"rotation", rows},
                       {"albedo", 0.8}, {"color", {1.0, 0.6, 0.3}}});
    objects.push_back({{"type", "sphere"}, {"center", vector_value(at(70, -45, 40))},
                       {"radius", s * 40}, {"albedo", 0.9}});
    objects.push_back({{"type", "cylinder"}, {"center", vector_value(at(10, 60, 22))},
                       {"axis", vector_value(cylinder_axis)}, {"radius", s * 22},
                       {"length", s * 110}, {"albedo", 0.15}});
    return {{"seed", 0}, {"noise", true}, {"objects", objects}};
}

std::shared_ptr<const Scene> default_scene(double near_mm, double far_mm) {
    std::string why;
    return parse_scene(default_scene_value(near_mm, far_mm), std::string(), &why);
}

}  // namespace scene
}  // namespace qobemu
