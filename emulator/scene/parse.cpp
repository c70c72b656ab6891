// Reads a device's "scene" value: {"seed": 0, "noise": true, "objects": [...]}. Every refusal
// names the object (by position, from 0) and the field, so a long configuration is easy to fix.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "objects.h"
#include "scene.h"

namespace qobemu {
namespace scene {
namespace {

using Eigen::Vector3d;
using nlohmann::json;

struct Refusal {
    std::string why;
};

std::string number_text(double value) {
    std::string text = json(value).dump();
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

// The fields of one object, each check naming the object and the field it refuses.
class ObjectReader {
public:
    ObjectReader(const json& object, std::size_t index)
        : object_(object), prefix_("object " + std::to_string(index) + ": ") {}

    [[noreturn]] void fail(const std::string& field, const std::string& reason) const {
        throw Refusal{prefix_ + "field '" + field + "': " + reason};
    }

    void check_keys(const std::string& type, std::initializer_list<const char*> fields) const {
        std::string known = "type";
        for (const char* f : fields) known += std::string(", ") + f;
        known += ", albedo, color";
        for (const auto& item : object_.items()) {
            bool ok = item.key() == "type" || item.key() == "albedo" || item.key() == "color";
            for (const char* f : fields) ok = ok || item.key() == f;
            if (!ok) fail(item.key(), "unknown field for a " + type + " (known: " + known + ")");
        }
    }

    const json& required(const char* field) const {
        if (!object_.contains(field)) fail(field, "is required");
        return object_.at(field);
    }

    double number(const json& value, const char* field) const {
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            fail(field, "must be a number");
        }
        return value.get<double>();
    }

    Vector3d vector(const char* field, double limit = kMaxCoordinate) const {
        const json& value = required(field);
        const std::string shape = "must be a list of 3 numbers";
        if (!value.is_array() || value.size() != 3) fail(field, shape);
        Vector3d out;
        for (int i = 0; i < 3; ++i) {
            if (!value[i].is_number() || !std::isfinite(value[i].get<double>())) fail(field, shape);
            out[i] = value[i].get<double>();
            if (std::abs(out[i]) > limit) {
                fail(field,
                     number_text(out[i]) + " is beyond " + number_text(limit) + " in magnitude");
            }
        }
        return out;
    }

    Vector3d direction(const char* field) const {
        const Vector3d v = vector(field);
        if (!(v.norm() > 0.0)) fail(field, "must not be the zero vector");
        return v;
    }

    Vector3d rotation(const char* field) const {
        if (!object_.contains(field)) return Vector3d::Zero();
        return vector(field, 1000.0);
    }

    // A length above 0 and at most kMaxCoordinate.
    double positive(const json& value, const std::string& field) const {
        const double v = number(value, field.c_str());
        if (!(v > 0.0)) fail(field, "must be above 0");
        if (v > kMaxCoordinate) fail(field, "must be at most " + number_text(kMaxCoordinate));
        return v;
    }

    double positive(const char* field) const { return positive(required(field), field); }

    Vector3d sizes(const char* field) const {
        const json& value = required(field);
        if (!value.is_array() || value.size() != 3) fail(field, "must be a list of 3 numbers");
        Vector3d out;
        for (int i = 0; i < 3; ++i) out[i] = positive(value[i], field);
        return out;
    }

    // albedo (default 0.6) times color (default white).
    Vector3d reflectance() const {
        double albedo = 0.6;
        if (object_.contains("albedo")) {
            albedo = number(object_.at("albedo"), "albedo");
            if (albedo < 0.0 || albedo > 1.0) fail("albedo", "must be from 0 to 1");
        }
        Vector3d color = Vector3d::Ones();
        if (object_.contains("color")) {
            const json& value = object_.at("color");
            const std::string shape = "must be a list of 3 numbers from 0 to 1 (red, green, blue)";
            if (!value.is_array() || value.size() != 3) fail("color", shape);
            for (int i = 0; i < 3; ++i) {
                if (!value[i].is_number()) fail("color", shape);
                color[i] = value[i].get<double>();
                if (!(color[i] >= 0.0 && color[i] <= 1.0)) fail("color", shape);
            }
        }
        return albedo * color;
    }

private:
    const json& object_;
    std::string prefix_;
};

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
    if (name == "board") reader.fail("type", "board objects are not supported yet");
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
