// Reads an object's "material": {"type": "diffuse"}, {"type": "plastic", "roughness": r,
// "specular": s} or {"type": "metal", "roughness": r, "color": [r, g, b]}. Refusals name the
// material's own field: "object 1: field 'material.roughness': 2 is outside 0.01 to 1".
#include <nlohmann/json.hpp>
#include <string>

#include "geometry/json_fields.h"
#include "scene/material.h"
#include "scene/object_reader.h"

namespace qobemu {
namespace scene {
namespace detail {

namespace {

// Unless given: a polished but not mirror-like surface; a clear coat of plastic's Fresnel
// reflectance (refractive index 1.5); the reflectance of steel.
constexpr double kDefaultRoughness = 0.1;
constexpr double kDefaultSpecular = 0.04;
const Vector3d kSteel(0.56, 0.57, 0.58);

}  // namespace

Material ObjectReader::material() const {
    if (!object_.contains("material")) return Material();
    const json& value = object_.at("material");
    const std::string field = "material";
    if (!value.is_object() || !value.contains("type")) {
        fail(field, "must be an object such as {\"type\": \"plastic\", \"roughness\": 0.1, "
                    "\"specular\": 0.04}");
    }
    const json_fields::Names kinds = {"diffuse", "plastic", "metal"};
    std::size_t kind = 0;
    check(field + ".type", json_fields::choice(value.at("type"), kinds, &kind));
    const json_fields::Names keys[] = {
        {"type"}, {"type", "roughness", "specular"}, {"type", "roughness", "color"}};
    std::string key;
    const json_fields::Reason unknown =
        json_fields::members(value, keys[kind], &key, "a " + kinds[kind] + " material");
    if (!unknown.empty()) fail(key.empty() ? field : field + "." + key, unknown);
    if (kind == 0) return Material();

    double roughness = kDefaultRoughness;
    if (value.contains("roughness")) {
        check(field + ".roughness",
              json_fields::number(value.at("roughness"), {Material::kMinRoughness, 1.0},
                                  &roughness));
    }
    if (kind == 1) {
        double specular = kDefaultSpecular;
        if (value.contains("specular")) {
            check(field + ".specular", json_fields::number(value.at("specular"),
                                                           {0.0, Material::kMaxSpecular},
                                                           &specular));
        }
        return Material::plastic(roughness, specular);
    }
    const Vector3d color =
        value.contains("color") ? colour(value.at("color"), field + ".color") : kSteel;
    return Material::metal(roughness, color);
}

}  // namespace detail
}  // namespace scene
}  // namespace qobemu
