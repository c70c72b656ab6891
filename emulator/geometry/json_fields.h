// Reading the fields of a JSON document: device configurations, scenes, camera settings files and
// recording indexes. One check per kind of value, worded the same wherever it is used. A check
// answers with the reason it refuses a value (empty when it takes it, and then writes *out); the
// reader that calls it puts the document, the object and the field in front, each in its own
// way ("device 0: field 'near_mm': ", "capture_options.gain_2d: ").
//
// The wording, fault by fault:
//   missing                  is required
//   a key nobody reads       unknown field (known: a, b, c)
//   wrong type               must be true or false / must be a text / must be a number /
//                            must be an integer / must be a list of 3 numbers /
//                            must be an object with a, b / must be one of "a", "b"
//   a text that names none   "c" is none of "a", "b"
//   outside a range          5 is outside 1 to 4 / 0.5 is not above -0.5 and below 0.5 /
//                            2000 is beyond 1000 in magnitude
//   a list too long          holds 1001 markers; at most 1000 are allowed
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

namespace qobemu {
namespace json_fields {

using nlohmann::json;

// Why a value is refused; empty when it is taken.
using Reason = std::string;
// Words a value may be or keys an object may hold, in the order a message lists them.
using Names = std::vector<std::string>;

constexpr const char* kRequired = "is required";

// The document a text holds, or "malformed JSON: " and where and why the parser stopped. The
// reason may quote the text's bytes: the caller makes it printable.
Reason parse(const std::string& text, json* out);

// A number as JSON writes it, without a trailing ".0": the shortest text that reads back as the
// same double (1000000, 0.1, 1e+300).
std::string number_text(double value);

// A value as a refusal quotes it: numbers and texts as JSON writes them, a list or an object by
// its kind only (writing them out recurses as deep as they nest, and a document can nest deeper
// than the stack).
std::string shown(const json& value);

// "a, b, c", or with quoted: "\"a\", \"b\", \"c\"".
std::string listed(const Names& names, bool quoted = false);

// "unknown field (known: ...)"; what names the kind of object when the known keys depend on it
// ("unknown field for a sphere (known: ...)").
Reason unknown_field(const Names& known, const std::string& what = std::string());

// An object whose keys are all among known (missing ones are the caller's to require); what as
// for unknown_field. On a refusal *key is the unknown key, or empty when value is no object.
Reason members(const json& value, const Names& known, std::string* key,
               const std::string& what = std::string());

Reason boolean(const json& value, bool* out);
Reason text(const json& value, std::string* out);

// Any finite number.
Reason number(const json& value, double* out);

// A number within low to high: both included, or with open both excluded.
struct Bounds {
    double low;
    double high;
    bool open = false;
};
Reason number(const json& value, const Bounds& bounds, double* out);

// A finite number at most limit in magnitude.
Reason within(const json& value, double limit, double* out);

// count finite numbers, each at most limit in magnitude.
Reason numbers(const json& value, std::size_t count, double* out,
               double limit = std::numeric_limits<double>::infinity());

// A rotation, row by row into matrix: a rotation vector [rx, ry, rz] (axis times angle, radians,
// each at most kMaxRotationVector in magnitude), or a 3 x 3 matrix given row by row whose rows
// are orthonormal to kRotationTolerance with determinant +1 (taken as it is given).
constexpr double kMaxRotationVector = 1000.0;
constexpr double kRotationTolerance = 1e-6;
Reason rotation(const json& value, double matrix[9]);

// One of words; *index is its position.
Reason choice(const json& value, const Names& words, std::size_t* index);

// A list too long: "holds <count> <noun>; at most <most> are allowed".
Reason too_many(std::size_t count, std::size_t most, const std::string& noun);

// An integer within low to high (both included), compared without overflow whatever the sign
// and width of T.
template <class T>
Reason integer(const json& value, T* out, T low = std::numeric_limits<T>::lowest(),
               T high = std::numeric_limits<T>::max()) {
    static_assert(std::is_integral<T>::value && sizeof(T) <= 8, "an integer of at most 64 bits");
    if (!value.is_number_integer()) return "must be an integer";
    const bool is_unsigned = value.is_number_unsigned();
    const std::uint64_t u = is_unsigned ? value.get<std::uint64_t>() : 0;
    const std::int64_t s = is_unsigned ? 0 : value.get<std::int64_t>();
    bool inside;
    if constexpr (std::is_signed<T>::value) {
        inside = is_unsigned ? high >= 0 && u <= static_cast<std::uint64_t>(high) &&
                                   (low < 0 || u >= static_cast<std::uint64_t>(low))
                             : s >= low && s <= high;
    } else {
        const std::uint64_t v = is_unsigned ? u : static_cast<std::uint64_t>(s);
        inside = (is_unsigned || s >= 0) && v >= low && v <= high;
    }
    if (!inside) {
        return value.dump() + " is outside " + std::to_string(low) + " to " + std::to_string(high);
    }
    *out = is_unsigned ? static_cast<T>(u) : static_cast<T>(s);
    return Reason();
}

// {"width": W, "height": H}, each an integer from 1 to most. On a refusal *key is "width" or
// "height" when that value is the one refused, else empty.
Reason extent(const json& value, int most, int* width, int* height, std::string* key);

}  // namespace json_fields
}  // namespace qobemu
