/*
 * Turns a JSON text into device profiles, refusing the whole configuration at the first problem.
 * parse_configuration finds the device list and runs read_device on its entries; that starts from
 * the model's default profile and lets a DeviceReader overwrite the fields the JSON gives. The
 * readers of optional fields leave the output alone and return true when the field is absent; a
 * refused value gives false and a message in *why. The order in read_device matters: the model
 * picks the defaults, the working distances shape the default scene, and a replay replaces that
 * scene last.
 */
#include "devices/config.h"

#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "geometry/json_fields.h"
#include "scene/scene.h"

namespace qobemu {
namespace devices {
namespace {

using nlohmann::json;

// The field names a device object may use. A new field has to be added here as well as read in
// read_device, because check_keys tests the object's members against this list.
const char* const kFields[] = {
    "model",       "serial",     "name",          "factory_date", "port",   "port_type",
    "board_model", "colors",     "capture_modes", "near_mm",      "far_mm", "protective_cover",
    "support_x1",  "support_x2", "resolution",    "scene",        "pose",   "drift",
    "scale_error", "time_scale", "replay",      "fidelity",
};

const json_fields::Names kKnown(std::begin(kFields), std::end(kFields));

json_fields::Names names_of(const BitName* names, std::size_t count) {
    json_fields::Names out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(names[i].name);
    return out;
}

// Reads the fields of one device object, each check naming the field it refuses.
class DeviceReader {
public:
    // Keeps references to the JSON value and the base directory, so both must outlive the reader;
    // read_device uses it only as a local.
    DeviceReader(const json& device, std::size_t index, const std::string& base_directory,
                 std::string* why)
        : device_(device),
          prefix_("device " + std::to_string(index) + ": "),
          base_directory_(base_directory),
          why_(why) {}

    bool fail(const std::string& field, const std::string& reason) {
        *why_ = prefix_ + "field '" + field + "': " + reason;
        return false;
    }

    bool has(const char* field) const { return device_.contains(field); }

    // Refuses the field when a check gave a reason.
    bool check(const std::string& field, const json_fields::Reason& reason) {
        // An empty reason means the value was accepted, and *why is then left untouched.
        return reason.empty() || fail(field, reason);
    }

    bool check_keys() {
        if (!device_.is_object()) {
            *why_ = prefix_ + "is not an object of device fields";
            return false;
        }
        std::string key;
        // check takes its field name by reference, so it sees the key that members stores, even if
        // that argument is evaluated after the name is bound.
        return check(key, json_fields::members(device_, kKnown, &key));
    }

    // One of the given words; *index is its position.
    bool choice(const char* field, const json_fields::Names& words, std::size_t* index) {
        // at() throws when the field is absent, so callers make sure of has(field) first.
        return check(field, json_fields::choice(device_.at(field), words, index));
    }

    // A text that fits a 32-byte field of the device information with its NUL.
    bool text(const char* field, std::string* out) {
        if (!has(field)) return true;
        std::string text;
        if (!check(field, json_fields::text(device_.at(field), &text))) return false;
        // Counts bytes, not characters: kMaxTextBytes is 31, so a 32-byte text is refused, and a
        // non-ASCII letter in UTF-8 uses two or more.
        if (text.size() > kMaxTextBytes) {
            return fail(field, "is " + std::to_string(text.size()) + " bytes long; at most " +
                                   std::to_string(kMaxTextBytes) + " fit");
        }
        if (text.find('\0') != std::string::npos) return fail(field, "contains a NUL character");
        *out = text;
        return true;
    }

    bool integer(const char* field, std::int32_t low, std::int32_t high, std::int32_t* out) {
        return !has(field) || check(field, json_fields::integer(device_.at(field), out, low, high));
    }

    bool flag(const char* field, bool* out) {
        return !has(field) || check(field, json_fields::boolean(device_.at(field), out));
    }

    // A list of bit names; the result is their union.
    bool bits(const char* field, const BitName* names, std::size_t count, std::uint32_t* out) {
        if (!has(field)) return true;
        const json& value = device_.at(field);
        const json_fields::Names words = names_of(names, count);
        if (!value.is_array()) {
            return fail(field, "must be a list of names among " + json_fields::listed(words, true));
        }
        // Starts from zero rather than from *out, so a given list replaces the model's default
        // set: ["Red"] leaves only the Red bit. An empty list gives 0, which read_device refuses
        // for capture_modes but accepts for colors.
        std::uint32_t result = 0;
        for (const json& item : value) {
            std::size_t i = 0;
            if (!check(field, json_fields::choice(item, words, &i))) return false;
            result |= names[i].bit;
        }
        *out = result;
        return true;
    }

    bool resolution(std::vector<Resolution>* cameras) {
        if (!has("resolution")) return true;
        const json& value = device_.at("resolution");
        // One object for every camera, or a list with one object per camera.
        std::vector<const json*> items;
        if (value.is_object()) {
            // Each camera points at the same object, so the loop below handles both forms alike.
            // The number of cameras comes from the model's defaults and is never changed here.
            items.assign(cameras->size(), &value);
        } else if (value.is_array() && value.size() == cameras->size()) {
            for (const json& item : value) items.push_back(&item);
        } else {
            return fail("resolution", "must be {\"width\": W, \"height\": H} or a list of " +
                                          std::to_string(cameras->size()) +
                                          " such objects, one per camera");
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string where =
                value.is_array() ? "resolution[" + std::to_string(i) + "]" : "resolution";
            Resolution& r = (*cameras)[i];
            std::string key;
            const json_fields::Reason reason =
                json_fields::extent(*items[i], kMaxResolution, &r.width, &r.height, &key);
            // Names the innermost place known: key "width" in the second entry of a list gives
            // resolution[1].width, and an empty key gives only resolution[1].
            if (!check(key.empty() ? where : where + "." + key, reason)) return false;
        }
        // The emulated X2 images and matches both views on one grid.
        for (std::size_t i = 1; i < cameras->size(); ++i) {
            const Resolution& a = cameras->front();
            const Resolution& b = (*cameras)[i];
            if (a.width == b.width && a.height == b.height) continue;
            return fail("resolution", "the cameras must share one resolution (camera 0 is " +
                                          std::to_string(a.width) + " x " +
                                          std::to_string(a.height) + ", camera " +
                                          std::to_string(i) + " " + std::to_string(b.width) +
                                          " x " + std::to_string(b.height) + ")");
        }
        return true;
    }

    bool real(const char* field, const json_fields::Bounds& bounds, double* out) {
        return !has(field) || check(field, json_fields::number(device_.at(field), bounds, out));
    }

    // {"rotation": [rx, ry, rz] or a 3 x 3 matrix, "translation": [tx, ty, tz]}, each optional
    // (none).
    bool motion(const char* field, scene::Rigid* out) {
        if (!has(field)) return true;
        const json& value = device_.at(field);
        if (!value.is_object()) {
            return fail(field,
                        "must be {\"rotation\": [rx, ry, rz], \"translation\": [tx, ty, tz]}");
        }
        const char* names[2] = {"rotation", "translation"};
        std::string key;
        const json_fields::Reason unknown = json_fields::members(value, {names[0], names[1]}, &key);
        // The name is built from key, so members has to run in its own statement before this one.
        if (!check(std::string(field) + "." + key, unknown)) return false;
        // A part that is absent keeps the value of a default Rigid. *out is assigned only after
        // both parts pass.
        scene::Rigid motion;
        if (value.contains(names[0])) {
            double m[9];
            if (!check(std::string(field) + "." + names[0],
                       json_fields::rotation(value.at(names[0]), m))) {
                return false;
            }
            // m is read row by row: m[1] becomes R(0, 1). Eigen's default column order would give
            // the transpose, which for a rotation is the inverse.
            motion.R = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(m);
        }
        if (value.contains(names[1]) &&
            !check(std::string(field) + "." + names[1],
                   json_fields::numbers(value.at(names[1]), 3, motion.t.data(),
                                        scene::kMaxCoordinate))) {
            return false;
        }
        *out = motion;
        return true;
    }

    bool scene_value(std::shared_ptr<const scene::Scene>* out) {
        if (!has("scene")) return true;
        std::string reason;
        *out = scene::parse_scene(device_.at("scene"), base_directory_, &reason);
        return *out != nullptr || fail("scene", reason);
    }

    // A recording played back instead of a scene. Only the folder is taken here; the files are
    // read by load_recordings (replay_recording.h), which also gives the camera its resolution.
    bool replay(DeviceProfile* profile) {
        // Called only when the field is present, and after the other fields, since it replaces the
        // scene chosen before.
        const json& value = device_.at("replay");
        if (profile->model != Model::X1) {
            return fail("replay", std::string("model ") + model_name(profile->model) +
                                      " cannot replay a recording; only an X1 can");
        }
        // Looks at the JSON rather than the profile, where these members already hold defaults and
        // could not show whether the user set them.
        for (const char* field : {"scene", "pose", "drift", "scale_error", "fidelity"}) {
            if (has(field)) {
                return fail(field,
                            "a replay device plays back its recording and has no scene to place");
            }
        }
        if (has("resolution")) {
            return fail("resolution", "a replay device has the resolution of its recording");
        }
        // The type test must come first: get_ref throws on a value that is not a string.
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
            return fail("replay", "must be the path of the recording's folder (a text)");
        }
        if (value.get_ref<const std::string&>().find('\0') != std::string::npos) {
            return fail("replay", "contains a NUL character");
        }
        profile->replay = value.get<std::string>();
        profile->scene = std::make_shared<scene::Scene>(
            std::vector<std::shared_ptr<const scene::Object>>(), 0, false);
        return true;
    }

private:
    const json& device_;
    std::string prefix_;
    const std::string& base_directory_;
    std::string* why_;
};

// *out is written only at the end, so a refused device leaves it as it was. The checks run in a
// fixed order and the first refusal is the one reported.
bool read_device(const json& value, std::size_t index, const std::string& base_directory,
                 DeviceProfile* out, std::string* why) {
    DeviceReader reader(value, index, base_directory, why);
    if (!reader.check_keys()) return false;
    if (!reader.has("model")) return reader.fail("model", json_fields::kRequired);
    if (!reader.has("serial")) return reader.fail("serial", json_fields::kRequired);
    std::size_t model = 0;
    if (!reader.choice("model", {"X1", "X2"}, &model)) return false;
    DeviceProfile profile = default_profile(model == 0 ? Model::X1 : Model::X2);

    // 0 is USB and 1 is GigE, matching the word list below; it starts at the model's default so
    // that an absent field keeps it.
    std::size_t port_type = profile.port_type == QOB::PortType_USB ? 0 : 1;
    if (reader.has("port_type") && !reader.choice("port_type", {"USB", "GigE"}, &port_type)) {
        return false;
    }
    profile.port_type = port_type == 0 ? QOB::PortType_USB : QOB::PortType_GIGE;
    // A port name made from the position: a USB device at index 0 gets USB3-1. It must precede the
    // reading of "port" below, which overrides it.
    profile.port = (port_type == 0 ? "USB3-" : "GigE-") + std::to_string(index + 1);

    // Preset to what the model implies, so leaving the fields out passes the comparison below and
    // only a contradicting value is refused.
    bool support_x1 = profile.model == Model::X1;
    bool support_x2 = profile.model == Model::X2;
    if (!reader.text("serial", &profile.serial) || !reader.text("name", &profile.name) ||
        !reader.text("factory_date", &profile.factory_date) ||
        !reader.text("port", &profile.port) ||
        !reader.integer("board_model", INT32_MIN, INT32_MAX, &profile.board_model) ||
        !reader.bits("colors", kColorNames, kColorCount, &profile.colors) ||
        !reader.bits("capture_modes", kModeNames, kModeCount, &profile.capture_modes) ||
        !reader.integer("near_mm", 1, INT32_MAX, &profile.near_mm) ||
        !reader.integer("far_mm", 1, INT32_MAX, &profile.far_mm) ||
        !reader.flag("protective_cover", &profile.protective_cover) ||
        !reader.flag("support_x1", &support_x1) || !reader.flag("support_x2", &support_x2) ||
        !reader.resolution(&profile.cameras)) {
        return false;
    }

    const std::string model_text = std::string("model ") + model_name(profile.model);
    if (profile.serial.empty()) return reader.fail("serial", "must not be empty");
    if (support_x1 != (profile.model == Model::X1)) {
        return reader.fail("support_x1", "contradicts " + model_text);
    }
    if (support_x2 != (profile.model == Model::X2)) {
        return reader.fail("support_x2", "contradicts " + model_text);
    }
    if (profile.capture_modes == 0) return reader.fail("capture_modes", "lists no capture mode");
    if (profile.model == Model::X1 && profile.supports(QOB::CaptureMode_FixedLineScan)) {
        return reader.fail("capture_modes", model_text + " has no fixed line scan");
    }
    // Tested after both are read, because one may be a default: an X1 with only far_mm 250 keeps
    // near_mm 300 and is refused. The defaults satisfy the rule, so at least one field was given,
    // and the message names near_mm if present, otherwise far_mm.
    if (profile.near_mm >= profile.far_mm) {
        const char* field = reader.has("near_mm") ? "near_mm" : "far_mm";
        return reader.fail(field, "the near working distance (" + std::to_string(profile.near_mm) +
                                      " mm) must be below the far one (" +
                                      std::to_string(profile.far_mm) + " mm)");
    }
    // Rebuilt because the distances may differ from the model's defaults. It has to stand before
    // scene_value, which keeps this scene when the field is absent.
    profile.scene = scene::default_scene(profile.near_mm, profile.far_mm);
    if (!reader.scene_value(&profile.scene) || !reader.motion("pose", &profile.pose) ||
        !reader.motion("drift", &profile.drift) ||
        !reader.real("scale_error", {-0.5, 0.5, true}, &profile.scale_error) ||
        !reader.real("time_scale", {0.0, 100.0}, &profile.time_scale)) {
        return false;
    }
    std::size_t fidelity = 0;
    if (reader.has("fidelity") && !reader.choice("fidelity", {"analytic", "patterns"}, &fidelity)) {
        return false;
    }
    profile.fidelity = fidelity == 0 ? Fidelity::kAnalytic : Fidelity::kPatterns;
    if (reader.has("replay") && !reader.replay(&profile)) return false;
    *out = std::move(profile);
    return true;
}

}  // namespace

bool parse_configuration(const std::string& text, std::vector<DeviceProfile>* out,
                         std::string* why, const std::string& base_directory) {
    json document;
    const json_fields::Reason malformed = json_fields::parse(text, &document);
    if (!malformed.empty()) {
        *why = printable(malformed);
        return false;
    }

    // Points into document instead of copying, so document must live as long as the loop below.
    const json* list = &document;
    if (document.is_object()) {
        if (document.size() != 1 || !document.contains("devices")) {
            *why = "an object configuration holds exactly one field, \"devices\"";
            return false;
        }
        list = &document.at("devices");
    }
    if (!list->is_array()) {
        *why = "the configuration is a list of devices (or {\"devices\": [...]})";
        return false;
    }

    // Collected here so that a refusal at a later device leaves *out untouched. An empty list is
    // accepted and yields no devices.
    std::vector<DeviceProfile> profiles;
    std::set<std::string> serials;
    for (std::size_t i = 0; i < list->size(); ++i) {
        DeviceProfile profile;
        if (!read_device((*list)[i], i, base_directory, &profile, why)) return false;
        // insert reports false in second when the serial is already in the set. It has to run
        // before profile is moved away below.
        if (!serials.insert(profile.serial).second) {
            *why = "device " + std::to_string(i) + ": field 'serial': \"" + profile.serial +
                   "\" is already the serial number of an earlier device";
            return false;
        }
        profiles.push_back(std::move(profile));
    }
    *out = std::move(profiles);
    return true;
}

}  // namespace devices
}  // namespace qobemu
