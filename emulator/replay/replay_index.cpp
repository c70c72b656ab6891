/*
 * Turns the text of a recording's index into a checked ReplayIndex or a reason for refusing it.
 * The parser first settles the object as a whole: valid JSON, known keys, required keys, version
 * and model; only then do the helpers read the calibration and the frames. The checks share one
 * convention: return true, or write *why and return false, so that they chain with || and stop at
 * the first failure. Values gather in a local result that reaches the caller only once every check
 * has passed.
 */
#include "replay/replay_index.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include <Eigen/Dense>

#include "devices/config.h"
#include "geometry/json_fields.h"

namespace qobemu {
namespace devices {
namespace {

using nlohmann::json;

const char* const kRequired[] = {"format_version", "model",      "serial",    "resolution",
                                 "camera_matrix",  "distortion", "extrinsic", "frames"};
// Kept for the user's information; their content is not read.
const char* const kOptional[] = {"point_map_unit", "capture_options", "sdk_version"};

// Returns false so that a caller can report and fail in one return statement.
bool refuse(std::string* why, const std::string& field, const std::string& reason) {
    *why = "field '" + field + "': " + reason;
    return false;
}

// Refuses the field when a check gave a reason.
bool check(std::string* why, const std::string& field, const json_fields::Reason& reason) {
    return reason.empty() || refuse(why, field, reason);
}

// The fields an index may hold, in the order a refusal lists them.
json_fields::Names known_keys() {
    json_fields::Names known(std::begin(kRequired), std::end(kRequired));
    known.insert(known.end(), std::begin(kOptional), std::end(kOptional));
    return known;
}

// An exact count of finite numbers that a float holds (the SDK reports these as floats).
bool floats(const json& index, const char* field, std::size_t count, float* out, std::string* why) {
    const json& list = index.at(field);
    const std::string shape = "must be a list of " + std::to_string(count) + " numbers";
    if (!list.is_array() || list.size() != count) return refuse(why, field, shape);
    for (std::size_t i = 0; i < count; ++i) {
        if (!list[i].is_number()) return refuse(why, field, shape);
        const double value = list[i].get<double>();
        const float rounded = static_cast<float>(value);
        // A value can be finite as a double and still not fit a float: 1e39 lies beyond the float
        // limit of about 3.4e38, so both forms are tested.
        if (!std::isfinite(value) || !std::isfinite(rounded)) {
            return refuse(why, field + std::string("[") + std::to_string(i) + "]",
                          list[i].dump() + " is not a finite single-precision number");
        }
        out[i] = rounded;
    }
    return true;
}

// K as a pinhole without skew: (fx, 0, cx, 0, fy, cy, 0, 0, 1) with fx, fy > 0.
bool check_camera_matrix(const float k[9], std::string* why) {
    // Compared exactly, with no tolerance: even a skew of 1e-6 is refused, since the replay camera
    // takes only fx, fy, cx and cy from this matrix.
    if (k[1] != 0 || k[3] != 0 || k[6] != 0 || k[7] != 0 || k[8] != 1) {
        return refuse(why, "camera_matrix",
                      "must be (fx, 0, cx, 0, fy, cy, 0, 0, 1): skew and the last row are not "
                      "those of a pinhole camera");
    }
    if (!(k[0] > 0) || !(k[4] > 0)) return refuse(why, "camera_matrix", "fx and fy must be > 0");
    return true;
}

// [R t; 0 0 0 1] with R a rotation to within what a stored calibration keeps.
bool check_extrinsic(const float m[16], std::string* why) {
    if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1) {
        return refuse(why, "extrinsic", "the last row must be 0, 0, 0, 1");
    }
    Eigen::Matrix3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m[4 * i + j];
    // The largest entry by which R'R departs from the identity. A uniform scale of 1.001 gives
    // 1.002001 on the diagonal, an error of about 0.002, and is refused; a scale of 1.0004 gives
    // about 0.0008 and passes.
    const double off = (r.transpose() * r - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
    // A mirror such as diag(1, 1, -1) also has R'R equal to the identity, so the determinant's
    // sign is what tells it from a rotation.
    if (!(off <= 1e-3) || !(r.determinant() > 0)) {
        return refuse(why, "extrinsic", "its 3 x 3 part is not a rotation");
    }
    return true;
}

// A path inside the recording's folder: relative, no '..', no NUL.
bool file_name(const json& frame, const std::string& where, const char* key, std::string* out,
               std::string* why) {
    const std::string field = where + "." + key;
    if (!frame.contains(key)) return refuse(why, field, json_fields::kRequired);
    std::string name;
    if (!check(why, field, json_fields::text(frame.at(key), &name))) return false;
    if (name.empty()) return refuse(why, field, "must not be empty");
    if (name.size() > kMaxReplayNameBytes) {
        return refuse(why, field,
                      "is longer than " + std::to_string(kMaxReplayNameBytes) + " bytes");
    }
    // The loaders pass the path on as a C string, which would end at an embedded NUL and name
    // another file.
    if (name.find('\0') != std::string::npos) return refuse(why, field, "contains a NUL character");
    if (name[0] == '/') {
        return refuse(why, field, "'" + printable(name) + "' is not relative to the recording");
    }
    std::size_t start = 0;
    // Checks the name one component at a time: 'a/../b' is refused at its second component, while
    // 'a..b' is a single component and passes. The bound is inclusive, so a name ending in '/'
    // gets one last empty component, for which compare still accepts a start equal to the size.
    while (start <= name.size()) {
        // Without another '/' find returns npos, and the minimum then makes the end of the name
        // the end of the last component.
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return refuse(why, field, "'" + printable(name) + "' leaves the recording's folder");
        }
        start = end + 1;
    }
    *out = name;
    return true;
}

bool read_frames(const json& index, std::vector<ReplayFrameFiles>* out, std::string* why) {
    const json& list = index.at("frames");
    if (!list.is_array() || list.empty()) {
        return refuse(why, "frames", "must be a non-empty list of frames");
    }
    if (list.size() > kMaxReplayFrames) {
        return refuse(why, "frames",
                      json_fields::too_many(list.size(), kMaxReplayFrames, "frames"));
    }
    out->clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = "frames[" + std::to_string(i) + "]";
        const json& frame = list[i];
        if (!frame.is_object()) {
            return refuse(why, where,
                          "must be {\"image\": ..., \"point_map\": ..., "
                          "\"depth_map\": ...}");
        }
        std::string key;
        const json_fields::Reason unknown =
            json_fields::members(frame, {"image", "point_map", "depth_map"}, &key);
        if (!check(why, where + "." + printable(key), unknown)) return false;
        ReplayFrameFiles files;
        if (!file_name(frame, where, "image", &files.image, why) ||
            !file_name(frame, where, "point_map", &files.point_map, why) ||
            !file_name(frame, where, "depth_map", &files.depth_map, why)) {
            return false;
        }
        out->push_back(std::move(files));
    }
    return true;
}

bool read_resolution(const json& index, ReplayIndex* out, std::string* why) {
    std::string key;
    const json_fields::Reason reason = json_fields::extent(index.at("resolution"), kMaxResolution,
                                                           &out->width, &out->height, &key);
    // An empty key means that the fault lies in the resolution as a whole and not in one of its
    // members.
    return check(why, key.empty() ? "resolution" : "resolution." + key, reason);
}

}  // namespace

bool parse_replay_index(const std::string& text, ReplayIndex* out, std::string* why) {
    json index;
    const json_fields::Reason malformed = json_fields::parse(text, &index);
    if (!malformed.empty()) {
        *why = printable(malformed);
        return false;
    }
    if (!index.is_object()) {
        *why = "must be a JSON object of recording fields";
        return false;
    }
    std::string key;
    const json_fields::Reason unknown = json_fields::members(index, known_keys(), &key);
    if (!check(why, printable(key), unknown)) return false;
    // After this loop at() cannot throw for a required field, since each one is known to be
    // present; the optional fields still need contains() first.
    for (const char* required : kRequired) {
        if (!index.contains(required)) return refuse(why, required, json_fields::kRequired);
    }
    const json& version = index.at("format_version");
    // The type test comes first because get would convert other numbers: 1.0 parses as a
    // floating-point number and is refused, though it equals 1.
    if (!version.is_number_integer() || version.get<std::int64_t>() != kReplayFormatVersion) {
        return refuse(why, "format_version",
                      json_fields::shown(version) + " is not a version this emulator reads (" +
                          std::to_string(kReplayFormatVersion) + ")");
    }
    const json& model = index.at("model");
    if (!model.is_string()) return refuse(why, "model", "must be \"X1\"");
    if (model.get_ref<const std::string&>() != "X1") {
        return refuse(why, "model", model.dump() + ": only recordings of an X1 are replayed");
    }
    ReplayIndex result;
    if (!check(why, "serial", json_fields::text(index.at("serial"), &result.serial))) return false;
    std::size_t unit = 0;
    if (index.contains("point_map_unit") &&
        !check(why, "point_map_unit",
               json_fields::choice(index.at("point_map_unit"), {"Millimeter", "Meter"}, &unit))) {
        return false;
    }
    // unit is the position in the list of choices and stays 0 when the field is absent, so
    // millimetres are the default.
    result.unit = unit == 0 ? QOB::PointMapUnit::Millimeter : QOB::PointMapUnit::Meter;
    // Only checked for being acceptable text; the value is dropped when the function returns.
    std::string sdk_version;
    if (index.contains("sdk_version") &&
        !check(why, "sdk_version", json_fields::text(index.at("sdk_version"), &sdk_version))) {
        return false;
    }
    if (index.contains("capture_options") && !index.at("capture_options").is_object()) {
        return refuse(why, "capture_options", "must be an object");
    }
    // The order matters: each check_ function reads an array that the floats call before it has
    // just filled.
    if (!read_resolution(index, &result, why) ||
        !floats(index, "camera_matrix", 9, result.camera_matrix, why) ||
        !check_camera_matrix(result.camera_matrix, why) ||
        !floats(index, "distortion", 5, result.distortion, why) ||
        !floats(index, "extrinsic", 16, result.extrinsic, why) ||
        !check_extrinsic(result.extrinsic, why) || !read_frames(index, &result.frames, why)) {
        return false;
    }
    *out = std::move(result);
    return true;
}

}  // namespace devices
}  // namespace qobemu
