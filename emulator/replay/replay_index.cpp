#include "replay/replay_index.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include <Eigen/Dense>

#include "devices/config.h"

namespace qobemu {
namespace devices {
namespace {

using nlohmann::json;

const char* const kRequired[] = {"format_version", "model",      "serial",    "resolution",
                                 "camera_matrix",  "distortion", "extrinsic", "frames"};
// Kept for the user's information; their content is not read.
const char* const kOptional[] = {"point_map_unit", "capture_options", "sdk_version"};

// A value as a refusal quotes it. A list or an object is named by its kind only: writing it out
// recurses as deep as it nests, and an index can nest deeper than the stack.
std::string shown(const json& value) {
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    return value.dump();
}

bool refuse(std::string* why, const std::string& field, const std::string& reason) {
    *why = "field '" + field + "': " + reason;
    return false;
}

bool known_key(const std::string& key) {
    for (const char* k : kRequired) {
        if (key == k) return true;
    }
    for (const char* k : kOptional) {
        if (key == k) return true;
    }
    return false;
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
    const double off = (r.transpose() * r - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
    if (!(off <= 1e-3) || !(r.determinant() > 0)) {
        return refuse(why, "extrinsic", "its 3 x 3 part is not a rotation");
    }
    return true;
}

// A path inside the recording's folder: relative, no '..', no NUL.
bool file_name(const json& frame, const std::string& where, const char* key, std::string* out,
               std::string* why) {
    const std::string field = where + "." + key;
    if (!frame.contains(key)) return refuse(why, field, "is required");
    const json& value = frame.at(key);
    if (!value.is_string()) return refuse(why, field, "must be a file name (text)");
    const std::string& name = value.get_ref<const std::string&>();
    if (name.empty()) return refuse(why, field, "must not be empty");
    if (name.size() > kMaxReplayNameBytes) {
        return refuse(why, field,
                      "is longer than " + std::to_string(kMaxReplayNameBytes) + " bytes");
    }
    if (name.find('\0') != std::string::npos) return refuse(why, field, "contains a NUL");
    if (name[0] == '/') {
        return refuse(why, field, "'" + printable(name) + "' is not relative to the recording");
    }
    std::size_t start = 0;
    while (start <= name.size()) {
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
                      "lists " + std::to_string(list.size()) + " frames; at most " +
                          std::to_string(kMaxReplayFrames) + " are replayed");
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
        for (const auto& item : frame.items()) {
            if (item.key() != "image" && item.key() != "point_map" && item.key() != "depth_map") {
                return refuse(why, where + "." + printable(item.key()),
                              "unknown field (known: image, point_map, depth_map)");
            }
        }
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
    const json& r = index.at("resolution");
    const std::string shape = "must be {\"width\": W, \"height\": H}";
    if (!r.is_object() || r.size() != 2 || !r.contains("width") || !r.contains("height")) {
        return refuse(why, "resolution", shape);
    }
    const char* names[2] = {"width", "height"};
    int* values[2] = {&out->width, &out->height};
    for (int k = 0; k < 2; ++k) {
        const json& v = r.at(names[k]);
        if (!v.is_number_integer() || v.get<std::int64_t>() < 1 ||
            v.get<std::int64_t>() > kMaxResolution) {
            return refuse(
                why, std::string("resolution.") + names[k],
                shown(v) + " is not an integer from 1 to " + std::to_string(kMaxResolution));
        }
        *values[k] = static_cast<int>(v.get<std::int64_t>());
    }
    return true;
}

}  // namespace

bool parse_replay_index(const std::string& text, ReplayIndex* out, std::string* why) {
    json index;
    try {
        index = json::parse(text);
    } catch (const json::exception& e) {
        std::string reason = e.what();
        const std::size_t tag = reason.find("] ");
        *why = "malformed JSON: " +
               printable(tag == std::string::npos ? reason : reason.substr(tag + 2));
        return false;
    }
    if (!index.is_object()) {
        *why = "must be a JSON object of recording fields";
        return false;
    }
    for (const auto& item : index.items()) {
        if (!known_key(item.key())) return refuse(why, printable(item.key()), "unknown field");
    }
    for (const char* key : kRequired) {
        if (!index.contains(key)) return refuse(why, key, "is required");
    }
    const json& version = index.at("format_version");
    if (!version.is_number_integer() || version.get<std::int64_t>() != kReplayFormatVersion) {
        return refuse(why, "format_version",
                      shown(version) + " is not a version this emulator reads (" +
                          std::to_string(kReplayFormatVersion) + ")");
    }
    const json& model = index.at("model");
    if (!model.is_string()) return refuse(why, "model", "must be \"X1\"");
    if (model.get_ref<const std::string&>() != "X1") {
        return refuse(why, "model", model.dump() + ": only recordings of an X1 are replayed");
    }
    const json& serial = index.at("serial");
    if (!serial.is_string()) return refuse(why, "serial", "must be a text");
    ReplayIndex result;
    result.serial = serial.get<std::string>();
    if (index.contains("point_map_unit")) {
        const json& unit = index.at("point_map_unit");
        if (unit == "Millimeter") {
            result.unit = QOB::PointMapUnit::Millimeter;
        } else if (unit == "Meter") {
            result.unit = QOB::PointMapUnit::Meter;
        } else {
            return refuse(why, "point_map_unit", "must be \"Millimeter\" or \"Meter\"");
        }
    }
    if (index.contains("sdk_version") && !index.at("sdk_version").is_string()) {
        return refuse(why, "sdk_version", "must be a text");
    }
    if (index.contains("capture_options") && !index.at("capture_options").is_object()) {
        return refuse(why, "capture_options", "must be an object");
    }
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
