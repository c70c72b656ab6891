/*
 * Turns JSON values into C++ values or into the text of a refusal. The numeric checks build on one
 * another: range and magnitude checks start from the plain number check, lists apply the magnitude
 * check to each element, and rotations read their rows or vector as lists. A refused value leaves
 * its output untouched, except that a list is filled element by element, so a refusal midway
 * leaves the earlier elements written.
 */
#include "geometry/json_fields.h"

#include <Eigen/Dense>

#include "geometry/rigid.h"

#include <cmath>

namespace qobemu {
namespace json_fields {
namespace {

bool among(const std::string& key, const Names& names) {
    for (const std::string& name : names)
        if (key == name) return true;
    return false;
}

}  // namespace

Reason parse(const std::string& text, json* out) {
    try {
        *out = json::parse(text);
    } catch (const json::exception& e) {  // a syntax error, or a number out of range
        // Drop the library's "[json.exception.parse_error.101] " tag; keep where and why.
        const std::string reason = e.what();
        const std::size_t tag = reason.find("] ");
        return "malformed JSON: " + (tag == std::string::npos ? reason : reason.substr(tag + 2));
    }
    return Reason();
}

std::string number_text(double value) {
    // A whole double such as 5.0 is dumped as "5.0" and shortened to "5"; 1e+300 has no such
    // ending and stays as it is.
    std::string text = json(value).dump();
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

std::string shown(const json& value) {
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    // Only floats take the route through double; integers are dumped directly, since a double
    // would round those beyond 2^53.
    if (value.is_number_float()) return number_text(value.get<double>());
    return value.dump();
}

std::string listed(const Names& names, bool quoted) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += quoted ? json(name).dump() : name;
    }
    return out;
}

Reason unknown_field(const Names& known, const std::string& what) {
    return "unknown field" + (what.empty() ? "" : " for " + what) + " (known: " + listed(known) +
           ")";
}

Reason members(const json& value, const Names& known, std::string* key, const std::string& what) {
    key->clear();
    if (!value.is_object()) return "must be an object with " + listed(known);
    // The json type iterates its keys in sorted order, so of several unknown keys the first in
    // that order is reported, not the first in the text.
    for (const auto& item : value.items()) {
        if (among(item.key(), known)) continue;
        *key = item.key();
        return unknown_field(known, what);
    }
    return Reason();
}

Reason boolean(const json& value, bool* out) {
    if (!value.is_boolean()) return "must be true or false";
    *out = value.get<bool>();
    return Reason();
}

Reason text(const json& value, std::string* out) {
    if (!value.is_string()) return "must be a text";
    *out = value.get_ref<const std::string&>();
    return Reason();
}

Reason number(const json& value, double* out) {
    // The type test must come first, because get<double>() throws on a text or a list.
    if (!value.is_number() || !std::isfinite(value.get<double>())) return "must be a number";
    *out = value.get<double>();
    return Reason();
}

Reason number(const json& value, const Bounds& bounds, double* out) {
    double v;
    Reason reason = number(value, &v);
    if (!reason.empty()) return reason;
    const std::string low = number_text(bounds.low), high = number_text(bounds.high);
    // With open bounds the ends themselves are refused: 1 fails for 0 to 1 open, but passes when
    // they are closed.
    if (bounds.open && !(v > bounds.low && v < bounds.high)) {
        return shown(value) + " is not above " + low + " and below " + high;
    }
    if (!bounds.open && !(v >= bounds.low && v <= bounds.high)) {
        return shown(value) + " is outside " + low + " to " + high;
    }
    *out = v;
    return Reason();
}

Reason within(const json& value, double limit, double* out) {
    double v;
    Reason reason = number(value, &v);
    if (!reason.empty()) return reason;
    // The infinite default limit of numbers() never refuses here, so the message never has to
    // print an infinity, which JSON would write as null.
    if (std::abs(v) > limit) {
        return shown(value) + " is beyond " + number_text(limit) + " in magnitude";
    }
    *out = v;
    return Reason();
}

Reason numbers(const json& value, std::size_t count, double* out, double limit) {
    const std::string shape = "must be a list of " + std::to_string(count) + " numbers";
    if (!value.is_array() || value.size() != count) return shape;
    for (std::size_t i = 0; i < count; ++i) {
        // Tested here although within() tests it too, so that a wrong element is answered with the
        // shape of the whole list instead of "must be a number".
        if (!value[i].is_number()) return shape;
        Reason reason = within(value[i], limit, &out[i]);
        if (!reason.empty()) return reason;
    }
    return Reason();
}

Reason rotation(const json& value, double matrix[9]) {
    const Reason shape =
        "must be a rotation vector [rx, ry, rz] or a 3 x 3 rotation matrix [[r00, r01, r02], ...]";
    if (!value.is_array() || value.size() != 3) return shape;
    // The first element alone picks the form: [0, 0, 1.5] is read as a vector, [[1, 0, 0], ...] as
    // a matrix, and the other elements must then match.
    if (value[0].is_array()) {
        Eigen::Matrix3d r;
        for (int i = 0; i < 3; ++i) {
            double row[3];
            // No entry of a rotation exceeds 1 in magnitude, so the limit loses no valid matrix
            // and keeps the products below from overflowing.
            if (!value[i].is_array() || !numbers(value[i], 3, row, 1.0 + kRotationTolerance).empty()) {
                return shape;
            }
            for (int j = 0; j < 3; ++j) r(i, j) = row[j];
        }
        // The largest deviation of any entry from the identity: a rotation scaled by 0.999 gives
        // 0.998001 on the diagonal, off by about 0.002, and is refused.
        const double off = (r.transpose() * r - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
        // The determinant catches mirrorings: diag(1, 1, -1) is perfectly orthonormal but has
        // determinant -1. The negated comparisons also refuse NaN.
        if (!(off <= kRotationTolerance) || !(r.determinant() > 0.0)) {
            return "is no rotation: its rows must be orthonormal (to " +
                   number_text(kRotationTolerance) + ") and its determinant +1";
        }
        // Copied by index because Eigen stores matrices column by column by default; k = 5 is row
        // 1, column 2.
        for (int k = 0; k < 9; ++k) matrix[k] = r(k / 3, k % 3);
        return Reason();
    }
    double v[3];
    if (!value[0].is_number()) return shape;
    const Reason reason = numbers(value, 3, v, kMaxRotationVector);
    if (!reason.empty()) return reason;
    const Eigen::Matrix3d r = geometry::rotation_from_vector(Eigen::Vector3d(v[0], v[1], v[2]));
    for (int k = 0; k < 9; ++k) matrix[k] = r(k / 3, k % 3);
    return Reason();
}

Reason choice(const json& value, const Names& words, std::size_t* index) {
    if (!value.is_string()) return "must be one of " + listed(words, true);
    const std::string& text = value.get_ref<const std::string&>();
    // The comparison is exact, including case, and the first match gives the index.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (text == words[i]) {
            *index = i;
            return Reason();
        }
    }
    return shown(value) + " is none of " + listed(words, true);
}

Reason too_many(std::size_t count, std::size_t most, const std::string& noun) {
    return "holds " + std::to_string(count) + " " + noun + "; at most " + std::to_string(most) +
           " are allowed";
}

Reason extent(const json& value, int most, int* width, int* height, std::string* key) {
    key->clear();
    // Exactly two members with both names present leaves no room for an unknown key, so members()
    // is not needed.
    if (!value.is_object() || value.size() != 2 || !value.contains("width") ||
        !value.contains("height")) {
        return "must be {\"width\": W, \"height\": H}";
    }
    const char* names[2] = {"width", "height"};
    // Both values are held here until both pass, so a refused height does not leave a new width
    // behind.
    int read[2];
    for (int k = 0; k < 2; ++k) {
        Reason reason = integer(value.at(names[k]), &read[k], 1, most);
        if (!reason.empty()) {
            *key = names[k];
            return reason;
        }
    }
    *width = read[0];
    *height = read[1];
    return Reason();
}

}  // namespace json_fields
}  // namespace qobemu
