// The mesh object of a scene's configuration: which file, and where it stands.
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/printable.h"
#include "formats/mesh_files.h"
#include "geometry/json_fields.h"
#include "scene/mesh.h"
#include "scene/object_reader.h"

namespace qobemu {
namespace scene {
namespace detail {
namespace {

// Millimetres per unit of the file.
double unit_of(const ObjectReader& reader, const json& object) {
    if (!object.contains("units")) return 1.0;
    const json_fields::Names units = {"mm", "m"};
    std::size_t unit = 0;
    reader.check("units", json_fields::choice(object.at("units"), units, &unit));
    // The index follows the order of the list above, so 1 is "m": a vertex at 0.05 in such a file
    // lies at 50 mm.
    return unit == 0 ? 1.0 : 1000.0;
}

// Needs a non-empty file, as front() is undefined on an empty string; read_mesh_object refuses
// that case first. An empty base leaves a relative path to the process's working directory.
std::string resolved(const std::string& file, const std::string& base_directory) {
    if (file.front() == '/' || base_directory.empty()) return file;
    return base_directory.back() == '/' ? base_directory + file : base_directory + "/" + file;
}

}  // namespace

std::shared_ptr<Object> read_mesh_object(ObjectReader& reader, const json& object,
                                         const std::string& base_directory, MeshBudget* budget) {
    // The file first, so that every refusal of the object names it.
    const json& file = reader.required("file");
    if (!file.is_string() || file.get_ref<const std::string&>().empty()) {
        reader.fail("file", "must be the path of an STL, OBJ or PLY file (a text)");
    }
    const std::string& name = file.get_ref<const std::string&>();
    // C file functions stop at the first NUL, so the file opened could differ from the name that
    // was given.
    if (name.find('\0') != std::string::npos) reader.fail("file", "contains a NUL character");
    reader.set_context("'" + printable(name) + "': ");
    reader.check_keys("mesh", {"file", "rotation", "translation", "scale", "units"});

    double scale = 1.0;
    if (object.contains("scale")) scale = reader.positive(object.at("scale"), "scale");
    // The two factors multiply: scale 2 with units "m" gives 2000 mm per unit of the file.
    scale *= unit_of(reader, object);
    const Eigen::Matrix3d rotation = reader.rotation("rotation");
    const Eigen::Vector3d translation =
        object.contains("translation") ? reader.vector("translation") : Eigen::Vector3d::Zero();

    std::string why;
    std::shared_ptr<const MeshShape> shape = load_mesh_shape(resolved(name, base_directory), &why);
    if (!shape) reader.fail("file", why);
    // Shapes are told apart by address, so a shape shared by several objects is counted once.
    // Keeping it in held stops its address from being freed and reused by a later shape, which
    // would then go uncounted.
    if (budget->shapes.insert(shape.get()).second) {
        budget->triangles += shape->triangle_count();
        budget->held.push_back(shape);
    }
    if (budget->triangles > kMaxMeshTriangles) {
        reader.fail("file", "the scene's mesh files would hold " +
                                std::to_string(budget->triangles) + " triangles, more than " +
                                std::to_string(kMaxMeshTriangles));
    }
    // An upper bound by the triangle inequality: rotation keeps lengths and translation adds at
    // most its norm. Radius 50 at scale 2, moved by (30, 40, 0), reaches at most 100 + 50 = 150
    // mm. The negated form refuses a NaN as well.
    if (!(scale * shape->radius() + translation.norm() <= kMaxCoordinate)) {
        reader.fail("scale", "the mesh would reach beyond " +
                                 number_text(kMaxCoordinate) + " mm of the scene's origin");
    }
    return std::make_shared<Mesh>(std::move(shape), rotation, translation, scale,
                                  reader.reflectance());
}

}  // namespace detail
}  // namespace scene
}  // namespace qobemu
