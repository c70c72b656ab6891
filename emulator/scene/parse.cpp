// Reads a device's "scene" value: {"seed": 0, "noise": true, "objects": [...]}. Every refusal
// names the object (by position, from 0) and the field, so a long configuration is easy to fix.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "geometry/json_fields.h"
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

std::shared_ptr<const Object> read_object(const json& value, std::size_t index) {
    ObjectReader reader(value, index);
    if (!value.is_object()) {
        throw Refusal{"object " + std::to_string(index) +
                      ": must be an object such as {\"type\": \"plane\", ...}"};
    }
    const json_fields::Names kinds = {"plane", "sphere", "box", "cylinder", "board"};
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
                                     rotation_from_vector(reader.rotation("rotation")),
                                     reader.reflectance());
    }
    if (name == "cylinder") {
        reader.check_keys(name, {"center", "axis", "radius", "length"});
        return std::make_shared<Cylinder>(reader.vector("center"), reader.direction("axis"),
                                          reader.positive("radius"), reader.positive("length"),
                                          reader.reflectance());
    }
    return read_board(reader, value);
}

std::shared_ptr<const Scene> read_scene(const json& value) {
    if (!value.is_object()) {
        throw Refusal{"must be an object {\"seed\": S, \"noise\": true, \"objects\": [...]}"};
    }
    std::string key;
    check(key, json_fields::members(value, {"seed", "noise", "objects"}, &key));
    std::uint64_t seed = 0;
    if (value.contains("seed")) check("seed", json_fields::integer(value.at("seed"), &seed));
    bool noise = true;
    if (value.contains("noise")) check("noise", json_fields::boolean(value.at("noise"), &noise));
    std::vector<std::shared_ptr<const Object>> objects;
    if (value.contains("objects")) {
        const json& list = value.at("objects");
        if (!list.is_array()) throw Refusal{"field 'objects': must be a list of objects"};
        if (list.size() > kMaxObjects) {
            throw Refusal{"field 'objects': " +
                          json_fields::too_many(list.size(), kMaxObjects, "objects")};
        }
        for (std::size_t i = 0; i < list.size(); ++i) objects.push_back(read_object(list[i], i));
    }
    return std::make_shared<Scene>(std::move(objects), seed, noise);
}

}  // namespace

std::shared_ptr<const Scene> parse_scene(const json& value, std::string* why) {
    try {
        return read_scene(value);
    } catch (const Refusal& refusal) {
        *why = refusal.why;
    } catch (const json::exception& e) {  // a number type the checks above did not foresee
        *why = std::string("unreadable value: ") + e.what();
    }
    return nullptr;
}

}  // namespace scene
}  // namespace qobemu
