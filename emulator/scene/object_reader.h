// Reading one object of a scene's configuration: every refusal names the object (by position,
// from 0) and the field, so a long configuration is easy to fix.
#pragma once

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/printable.h"
#include "geometry/json_fields.h"
#include "scene/material.h"
#include "scene/scene.h"

namespace qobemu {
namespace scene {

class Object;

namespace detail {

using Eigen::Vector3d;
using nlohmann::json;

struct Refusal {
    std::string why;
};

using json_fields::number_text;

// The fields of one object, each check naming the object and the field it refuses.
class ObjectReader {
public:
    // A refusal calls the object by its position, and by its "name" as well when it has one.
    ObjectReader(const json& object, std::size_t index)
        : object_(object), prefix_("object " + std::to_string(index) + called(object) + ": ") {}

    [[noreturn]] void fail(const std::string& field, const std::string& reason) const {
        throw Refusal{prefix_ + "field '" + field + "': " + context_ + reason};
    }

    // What every later refusal names before its reason (a mesh's file: "'part.stl': ").
    void set_context(std::string context) { context_ = std::move(context); }

    // Refuses the field when a check gave a reason.
    void check(const std::string& field, const json_fields::Reason& reason) const {
        if (!reason.empty()) fail(field, reason);
    }

    // The object's keys are "type", "name", fields, and (unless the object's colours are fixed,
    // as a board's print is) "albedo", "color" and "material".
    void check_keys(const std::string& type, std::initializer_list<const char*> fields,
                    bool coloured = true) const {
        json_fields::Names known = {"type"};
        known.insert(known.end(), fields.begin(), fields.end());
        if (coloured) known.insert(known.end(), {"albedo", "color", "material"});
        known.push_back("name");
        std::string key;
        check(key, json_fields::members(object_, known, &key, "a " + type));
    }

    // The optional "name": a text, "" when absent.
    std::string name() const {
        if (!object_.contains("name")) return std::string();
        const json& value = object_.at("name");
        if (!value.is_string()) fail("name", "must be a text");
        return value.get<std::string>();
    }

    const json& required(const char* field) const {
        if (!object_.contains(field)) fail(field, json_fields::kRequired);
        return object_.at(field);
    }

    double number(const json& value, const char* field) const {
        double v = 0.0;
        check(field, json_fields::number(value, &v));
        return v;
    }

    Vector3d vector(const char* field, double limit = kMaxCoordinate) const {
        Vector3d out;
        check(field, json_fields::numbers(required(field), 3, out.data(), limit));
        return out;
    }

    Vector3d direction(const char* field) const {
        const Vector3d v = vector(field);
        if (!(v.norm() > 0.0)) fail(field, "must not be the zero vector");
        return v;
    }

    // A rotation vector or a 3 x 3 matrix (json_fields::rotation); none when absent.
    Eigen::Matrix3d rotation(const char* field) const {
        if (!object_.contains(field)) return Eigen::Matrix3d::Identity();
        double m[9];
        check(field, json_fields::rotation(object_.at(field), m));
        return Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(m);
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
            check("albedo", json_fields::number(object_.at("albedo"), {0.0, 1.0}, &albedo));
        }
        const Vector3d color =
            object_.contains("color") ? colour(object_.at("color"), "color") : Vector3d::Ones();
        return albedo * color;
    }

    // The optional "material": matte when absent.
    Material material() const;

private:
    // Red, green and blue, each from 0 to 1.
    Vector3d colour(const json& value, const std::string& field) const {
        const std::string shape = "must be a list of 3 numbers from 0 to 1 (red, green, blue)";
        if (!value.is_array() || value.size() != 3) fail(field, shape);
        Vector3d out;
        for (int i = 0; i < 3; ++i) {
            if (!value[i].is_number()) fail(field, shape);
            out[i] = value[i].get<double>();
            if (!(out[i] >= 0.0 && out[i] <= 1.0)) fail(field, shape);
        }
        return out;
    }

    static std::string called(const json& object) {
        if (!object.is_object() || !object.contains("name")) return std::string();
        const json& name = object.at("name");
        if (!name.is_string()) return std::string();
        return " ('" + printable(name.get_ref<const std::string&>()) + "')";
    }

    const json& object_;
    std::string prefix_;
    std::string context_;
};

// The board object (its "type" already read): its frame, size, markers, grid and marker type.
std::shared_ptr<Object> read_board(const ObjectReader& reader, const json& object);

// What a scene's mesh files hold in all: each file counted once, however many objects name it.
struct MeshBudget {
    std::set<const void*> shapes;
    std::vector<std::shared_ptr<const void>> held;  // keeps the counted shapes alive
    std::size_t triangles = 0;
};

// The mesh object (its "type" already read): its file, resolved against base_directory unless
// absolute, and its pose, scale and unit.
std::shared_ptr<Object> read_mesh_object(ObjectReader& reader, const json& object,
                                         const std::string& base_directory, MeshBudget* budget);

}  // namespace detail
}  // namespace scene
}  // namespace qobemu
