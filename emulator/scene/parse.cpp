// Reads a device's "scene" value: {"seed": 0, "noise": true, "objects": [...]}. Every refusal
// names the object (by position, from 0) and the field, so a long configuration is easy to fix.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "scene/object_reader.h"
#include "scene/objects.h"
#include "scene/scene.h"

namespace qobemu {
namespace scene {
namespace {

using namespace detail;

std::shared_ptr<const Object> read_object(const json& value, std::size_t index) {
    ObjectReader reader(value, index);
    if (!value.is_object()) {
        throw Refusal{"object " + std::to_string(index) +
                      ": must be an object such as {\"type\": \"plane\", ...}"};
    }
    const json& type = reader.required("type");
    const std::string kinds = "\"plane\", \"sphere\", \"box\", \"cylinder\", \"board\"";
    if (!type.is_string()) reader.fail("type", "must be one of " + kinds);
    const std::string& name = type.get_ref<const std::string&>();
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
    if (name == "board") return read_board(reader, value);
    reader.fail("type", "\"" + name + "\" is none of " + kinds);
}

std::shared_ptr<const Scene> read_scene(const json& value) {
    if (!value.is_object()) {
        throw Refusal{"must be an object {\"seed\": S, \"noise\": true, \"objects\": [...]}"};
    }
    for (const auto& item : value.items()) {
        if (item.key() != "seed" && item.key() != "noise" && item.key() != "objects") {
            throw Refusal{"field '" + item.key() +
                          "': unknown field (known: seed, noise, objects)"};
        }
    }
    std::uint64_t seed = 0;
    if (value.contains("seed")) {
        const json& s = value.at("seed");
        if (!s.is_number_integer() || (!s.is_number_unsigned() && s.get<std::int64_t>() < 0)) {
            throw Refusal{"field 'seed': must be an integer from 0 to 18446744073709551615"};
        }
        seed = s.get<std::uint64_t>();
    }
    bool noise = true;
    if (value.contains("noise")) {
        if (!value.at("noise").is_boolean()) throw Refusal{"field 'noise': must be true or false"};
        noise = value.at("noise").get<bool>();
    }
    std::vector<std::shared_ptr<const Object>> objects;
    if (value.contains("objects")) {
        const json& list = value.at("objects");
        if (!list.is_array()) throw Refusal{"field 'objects': must be a list of objects"};
        if (list.size() > kMaxObjects) {
            throw Refusal{"field 'objects': holds " + std::to_string(list.size()) +
                          " objects; at most " + std::to_string(kMaxObjects) + " are allowed"};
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
