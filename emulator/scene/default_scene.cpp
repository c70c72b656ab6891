// The scene of a device without configuration: a table top facing the camera near the far end
// of the working distance, seen a little from above, with three solids on it. Lengths scale with
// the far distance, so every model sees the same arrangement filling most of its view.
#include <cmath>

#include "scene/objects.h"
#include "scene/scene.h"

namespace qobemu {
namespace scene {

std::shared_ptr<const Scene> default_scene(double near_mm, double far_mm) {
    (void)near_mm;  // the arrangement stands well inside any working range ending at far_mm
    using Eigen::Vector3d;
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
    const double cylinder_turn = 0.3;
    const Vector3d cylinder_axis =
        std::cos(cylinder_turn) * across + std::sin(cylinder_turn) * along;

    std::vector<std::shared_ptr<const Object>> objects = {
        std::make_shared<Plane>(origin, height, Vector3d::Constant(0.7)),
        std::make_shared<Box>(at(-75, -35, 30), s * Vector3d(90, 70, 60), box_rotation,
                              0.8 * Vector3d(1.0, 0.6, 0.3)),
        std::make_shared<Sphere>(at(70, -45, 40), s * 40, Vector3d::Constant(0.9)),
        std::make_shared<Cylinder>(at(10, 60, 22), cylinder_axis, s * 22, s * 110,
                                   Vector3d::Constant(0.15)),
    };
    return std::make_shared<Scene>(std::move(objects), 0, true);
}

}  // namespace scene
}  // namespace qobemu
