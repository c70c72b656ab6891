// Reads a device's "scene" value: {"seed": 0, "noise": true, "ambient": 1, "objects": [...]}.
// Every refusal names the object (by position, from 0) and the field, so a long configuration is
// easy to fix.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "geometry/json_fields.h"
#include "scene/mesh.h"
#include "scene/mesh_caster.h"
#include "scene/object_reader.h"
#include "scene/objects.h"
#include "scene/scene.h"

namespace qobemu {
namespace scene {
namespace {

using namespace detail;

// Refuses a field of the scene value itself when a check gave a reason.
void check(const std::string& field, const json_fields::Reason& reason) {
    if (!reason.empty()) throw Refusal{"field '" + field + "': " + reason};
}

// Where relative mesh file names start, and what the scene's mesh files hold so far.
struct Context {
    // This is a reference, so a Context must not outlive the string it was built from; read_scene
    // builds one on its stack for a single parse.
    const std::string& base_directory;
    // Shared by all objects of one scene, since the triangle limit applies to their sum and not to
    // each mesh.
    MeshBudget meshes;
};

// Reads the type first, because it decides which keys are allowed and which constructor runs. The
// fields are read inside the constructor's argument list, whose evaluation order C++ leaves open,
// so with two bad fields either may be the one refused.
std::shared_ptr<Object> read_shape(ObjectReader& reader, const json& value,
                                   Context* context) {
    const json_fields::Names kinds = {"plane", "sphere", "box", "cylinder", "board", "mesh"};
    std::size_t kind = 0;
    reader.check("type", json_fields::choice(reader.required("type"), kinds, &kind));
    const std::string& name = kinds[kind];
    if (name == "plane") {
        reader.check_keys(name, {"point", "normal"});
        return std::make_shared<Plane>(reader.vector("point"), reader.direction("normal"),
                                       reader.reflectance());
    }
    if (name == "sphere") {
        reader.check_keys(name, {"center", "radius"});
        return std::make_shared<Sphere>(reader.vector("center"), reader.positive("radius"),
                                        reader.reflectance());
    }
    if (name == "box") {
        reader.check_keys(name, {"center", "size", "rotation"});
        return std::make_shared<Box>(reader.vector("center"), reader.sizes("size"),
                                     reader.rotation("rotation"),
                                     reader.reflectance());
    }
    if (name == "cylinder") {
        reader.check_keys(name, {"center", "axis", "radius", "length"});
        return std::make_shared<Cylinder>(reader.vector("center"), reader.direction("axis"),
                                          reader.positive("radius"), reader.positive("length"),
                                          reader.reflectance());
    }
    if (name == "mesh") {
        return read_mesh_object(reader, value, context->base_directory, &context->meshes);
    }
    // Only "board" is left here, as choice accepts nothing outside kinds. A kind added to that
    // list without its own branch above would be read as a board.
    return read_board(reader, value);
}

// Reads the shape before the name and material because those are set on the finished object. The
// same reader serves all three steps, so a context that read_mesh_object sets on it is still there
// when the material is read. The result becomes const on return, after which nobody can call the
// setters through it.
std::shared_ptr<const Object> read_object(const json& value, std::size_t index,
                                          Context* context) {
    ObjectReader reader(value, index);
    if (!value.is_object()) {
        throw Refusal{"object " + std::to_string(index) +
                      ": must be an object such as {\"type\": \"plane\", ...}"};
    }
    std::shared_ptr<Object> object = read_shape(reader, value, context);
    object->set_name(reader.name());
    object->set_material(reader.material());
    return object;
}

// The meshes among the objects, placed for Embree; null when there are none.
std::unique_ptr<const MeshCaster> cast_meshes(
    const std::vector<std::shared_ptr<const Object>>& objects) {
    std::vector<MeshCaster::Placed> meshes;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (auto mesh = std::dynamic_pointer_cast<const Mesh>(objects[i])) {
            // The position in the whole list is kept, not the position among the meshes, because
            // Scene uses the index a mesh query returns to look into its full object list. For
            // plane, mesh, sphere, mesh the indices are 1 and 3.
            meshes.push_back({int(i), std::move(mesh)});
        }
    }
    if (meshes.empty()) return nullptr;
    std::string why;
    std::unique_ptr<const MeshCaster> caster = MeshCaster::build(std::move(meshes), &why);
    if (!caster) throw Refusal{"field 'objects': " + why};
    return caster;
}

// Each field is optional: {} gives an empty scene with seed 0, noise on and ambient 1. A default
// stays in place unless its key is present and passes its check.
std::shared_ptr<const Scene> read_scene(const json& value, const std::string& base_directory) {
    if (!value.is_object()) {
        throw Refusal{"must be an object {\"seed\": S, \"noise\": true, \"objects\": [...]}"};
    }
    std::string key;
    // The key is passed to check by reference, so the name that members writes into it is already
    // there when check builds its message, whichever argument is evaluated first.
    check(key, json_fields::members(value, {"seed", "noise", "ambient", "objects"}, &key));
    std::uint64_t seed = 0;
    if (value.contains("seed")) check("seed", json_fields::integer(value.at("seed"), &seed));
    bool noise = true;
    if (value.contains("noise")) check("noise", json_fields::boolean(value.at("noise"), &noise));
    double ambient = 1.0;
    if (value.contains("ambient")) {
        check("ambient", json_fields::number(value.at("ambient"), {0.0, kMaxAmbient}, &ambient));
    }
    std::vector<std::shared_ptr<const Object>> objects;
    if (value.contains("objects")) {
        const json& list = value.at("objects");
        if (!list.is_array()) throw Refusal{"field 'objects': must be a list of objects"};
        // Tested before any object is read, so an overlong list is refused without loading a
        // single mesh file.
        if (list.size() > kMaxObjects) {
            throw Refusal{"field 'objects': " +
                          json_fields::too_many(list.size(), kMaxObjects, "objects")};
        }
        // One Context for the whole loop; a new one for each object would start the triangle count
        // again at zero.
        Context context{base_directory, {}};
        for (std::size_t i = 0; i < list.size(); ++i) {
            objects.push_back(read_object(list[i], i, &context));
        }
    }
    // Has to be its own statement ahead of the next one: objects is moved from there, and as
    // arguments of one call the two could run in either order.
    std::unique_ptr<const MeshCaster> meshes = cast_meshes(objects);
    return std::make_shared<Scene>(std::move(objects), seed, noise, std::move(meshes), ambient);
}

}  // namespace

// Turns the exceptions used inside the reader into a null result with a reason. On success why is
// left untouched; on a refusal it is written without a null test, so callers must pass a valid
// pointer. Other exceptions, such as std::bad_alloc, pass through to the caller.
std::shared_ptr<const Scene> parse_scene(const json& value, const std::string& base_directory,
                                         std::string* why) {
    try {
        return read_scene(value, base_directory);
    } catch (const Refusal& refusal) {
        *why = refusal.why;
    } catch (const json::exception& e) {  // a number type the checks above did not foresee
        *why = std::string("unreadable value: ") + e.what();
    }
    return nullptr;
}

}  // namespace scene
}  // namespace qobemu
