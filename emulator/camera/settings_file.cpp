/*
 * Turns a camera's settings into JSON text and back, and saves and loads that text as a file. One
 * list of fields per model's capture record drives both directions: visit() hands the fields to a
 * Writer, which adds them to the output, or to a Reader, which fills them from the input and notes
 * the first problem. Loading has two stages: from_json checks the shape, names and types, then
 * load_file checks the values against the device's limits. Both work on a local object, so the
 * caller's settings change only when everything passed.
 */
#include "camera/settings_file.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "camera/models.h"
#include "camera/x1_options.h"
#include "camera/x2_options.h"
#include "core/number_text.h"
#include "formats/files.h"
#include "geometry/json_fields.h"

namespace qobemu {
namespace camera {
namespace {

using nlohmann::json;

// Both are written into each file and must match exactly on reading, so a new kVersion makes files
// with the old number unreadable.
constexpr const char* kFormat = "QOB camera settings";
constexpr int kVersion = 1;

using devices::BitName;
using devices::kColorCount;
using devices::kColorNames;
using devices::kModeNames;

// Enumerations are written by name, capture modes and colours as the device configuration
// spells them.
const BitName kSmoothness[] = {{QOB::SmoothnessLevel_Off, "Off"},
                               {QOB::SmoothnessLevel_Weak, "Weak"},
                               {QOB::SmoothnessLevel_Normal, "Normal"},
                               {QOB::SmoothnessLevel_Strong, "Strong"}};
const BitName kCameras[] = {{QOB::CameraID_Left, "Left"}, {QOB::CameraID_Right, "Right"}};
// The numbers are the values of coordinate_select. The models differ: 2 is CaliBoard here but
// CameraRight in the X2 table, so a number must be looked up in its own model's table.
const BitName kX1Select[] = {{0, "Disabled"}, {1, "Camera"}, {2, "CaliBoard"}};
const BitName kX2Select[] = {
    {0, "Disabled"}, {1, "CameraLeft"}, {2, "CameraRight"}, {3, "CaliBoard"}};

// One table of names for a visitor's named() call.
struct Names {
    const BitName* table;
    std::size_t count;
};
template <std::size_t N>
constexpr Names names(const BitName (&table)[N]) {
    return Names{table, N};
}

// Runs of fields that both records hold, in the same order.
template <class O, class Visitor>
void visit_noise_removal(O& o, Visitor& v) {
    // The text is the key in the file and the order of calls is the order in it, so a change here
    // alters the files of both models.
    v.boolean("use_auto_noise_removal", o.use_auto_noise_removal);
    v.real("noise_removal_distance", o.noise_removal_distance);
    v.integer("noise_removal_point_number", o.noise_removal_point_number);
}

template <class O, class Visitor>
void visit_gains_and_hdr(O& o, Visitor& v) {
    v.real("gain_2d", o.gain_2d);
    v.real("gain_3d", o.gain_3d);
    v.integer("hdr_exposure_times", o.hdr_exposure_times);
    v.triple("hdr_exposure_time_content", o.hdr_exposure_time_content);
    v.triple("hdr_gain_content", o.hdr_gain_content);
}

template <class O, class Visitor>
void visit_image_and_smoothing(O& o, Visitor& v) {
    v.boolean("use_projector_capturing_2d_image", o.use_projector_capturing_2d_image);
    v.named("smoothness", o.smoothness, names(kSmoothness));
}

template <class O, class Visitor>
void visit_mode(O& o, Visitor& v) {
    v.real("downsample_distance", o.downsample_distance);
    v.named("capture_mode", o.capture_mode, names(kModeNames));
    v.real("confidence_threshold", o.confidence_threshold);
}

template <class O, class Visitor>
void visit_bilateral(O& o, Visitor& v) {
    v.integer("bilateral_filter_kernal_size", o.bilateral_filter_kernal_size);
    v.real("bilateral_filter_depth_sigma", o.bilateral_filter_depth_sigma);
    v.real("bilateral_filter_space_sigma", o.bilateral_filter_space_sigma);
}

template <class O, class Visitor>
void visit_last_filters(O& o, Visitor& v) {
    v.boolean("use_auto_bilateral_filter", o.use_auto_bilateral_filter);
    v.integer("reflection_filter_threshold", o.reflection_filter_threshold);
    v.real("smooth_sigma", o.smooth_sigma);
}

// Calls the visitor once per field of the record, in the record's order.
template <class Visitor>
void visit(QOB::X1::CaptureOptions& o, Visitor& v) {
    // Each field named here is both written and demanded: Reader fails on a missing key and
    // refuses one it was not asked for. Adding, dropping or renaming a field therefore makes files
    // already saved with capture options unreadable.
    v.boolean("calc_normal", o.calc_normal);
    v.boolean("transform_to_camera", o.transform_to_camera);
    v.integer("filter_range", o.filter_range);
    visit_noise_removal(o, v);
    v.integer("light_contrast_threshold", o.light_contrast_threshold);
    v.integer("phase_filter_range", o.phase_filter_range);
    v.integer("exposure_time_2d", o.exposure_time_2d);
    v.integer("exposure_time_3d", o.exposure_time_3d);
    v.integer("projector_brightness", o.projector_brightness);
    visit_gains_and_hdr(o, v);
    v.triple("hdr_scan_times_content", o.hdr_scan_times_content);
    v.triple("hdr_projector_brightness_content", o.hdr_projector_brightness_content);
    v.integer("calc_normal_radius", o.calc_normal_radius);
    v.real("gamma_2d", o.gamma_2d);
    v.real("gamma_3d", o.gamma_3d);
    visit_image_and_smoothing(o, v);
    visit_mode(o, v);
    v.roi("roi", o.roi);
    v.real("truncate_z_min", o.truncate_z_min);
    v.real("truncate_z_max", o.truncate_z_max);
    visit_bilateral(o, v);
    v.integer("scan_times", o.scan_times);
    visit_last_filters(o, v);
}

template <class Visitor>
void visit(QOB::X2::CaptureOptions& o, Visitor& v) {
    v.named("transform_to_camera", o.transform_to_camera, names(kCameras));
    v.integer("projector_brightness", o.projector_brightness);
    v.boolean("calc_normal", o.calc_normal);
    v.integer("calc_normal_radius", o.calc_normal_radius);
    v.integer("light_contrast_threshold", o.light_contrast_threshold);
    v.integer("edge_noise_reduction_threshold", o.edge_noise_reduction_threshold);
    v.integer("exposure_time_2d", o.exposure_time_2d);
    v.integer("exposure_time_3d", o.exposure_time_3d);
    visit_gains_and_hdr(o, v);
    v.triple("hdr_projector_brightness_content", o.hdr_projector_brightness_content);
    v.real("gamma_2d", o.gamma_2d);
    v.real("gamma_3d", o.gamma_3d);
    v.named("projector_color", o.projector_color, names(kColorNames));
    visit_image_and_smoothing(o, v);
    visit_noise_removal(o, v);
    visit_mode(o, v);
    v.integer("scan_times", o.scan_times);
    v.triple("hdr_scan_times_content", o.hdr_scan_times_content);
    visit_bilateral(o, v);
    v.integer("line_scanner_scan_time_ms", o.line_scanner_scan_time_ms);
    v.integer("line_scanner_exposure_time_us", o.line_scanner_exposure_time_us);
    v.integer("line_scanner_min_distance", o.line_scanner_min_distance);
    v.integer("line_scanner_max_distance", o.line_scanner_max_distance);
    v.boolean("correspond2d", o.correspond2d);
    v.integer("line_scanner_laser_position", o.line_scanner_laser_position);
    visit_last_filters(o, v);
    v.roi("roi", o.roi);
}

// Written in the record's order, so the file reads like the record.
using ordered = nlohmann::ordered_json;

// The name of an enumeration value; a value without one is written as its number.
ordered name_of(std::uint32_t value, Names n) {
    // For example, 1 in the X1 select table gives "Camera", while 3 is not in it and comes out as
    // the number 3.
    for (std::size_t i = 0; i < n.count; ++i)
        if (n.table[i].bit == value) return n.table[i].name;
    return value;
}

// The writing visitor. Its methods mirror Reader's, name for name, so that visit() compiles for
// both; a new kind of field needs a method in each.
struct Writer {
    ordered out = ordered::object();
    void boolean(const char* k, bool v) { out[k] = v; }
    template <class T>
    void integer(const char* k, T v) {
        out[k] = v;
    }
    template <class T>
    void real(const char* k, T v) {
        // A float widens exactly, so 0.1f is written as 0.10000000149011612 and reads back as the
        // same float.
        out[k] = static_cast<double>(v);
    }
    template <class T>
    void triple(const char* k, T (&v)[3]) {
        out[k] = ordered::array();
        for (T x : v) out[k].push_back(x);
    }
    template <class E>
    void named(const char* k, E v, Names n) {
        out[k] = name_of(std::uint32_t(v), n);
    }
    void roi(const char* k, const QOB::ROI& r) {
        out[k] = {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
    }
};

// Keeps the table's order, so an index into this list is also an index into the table; choice()
// relies on that.
json_fields::Names words(Names n) {
    json_fields::Names out;
    for (std::size_t i = 0; i < n.count; ++i) out.push_back(n.table[i].name);
    return out;
}

// Reads fields of one JSON object, remembering the first problem.
class Reader {
public:
    // Keeps a reference to the object and the pointer why, so both must outlive the reader. The
    // prefix is the path to the object: with "capture_options." a problem in scan_times starts
    // with "capture_options.scan_times: ".
    Reader(const json& object, std::string prefix, std::string* why)
        : object_(object), prefix_(std::move(prefix)), why_(why) {}

    bool ok() const { return ok_; }

    // Returns false even when an earlier problem stands, so callers can return its result
    // directly; only the first reason reaches why_.
    bool fail(const std::string& key, const std::string& reason) {
        if (ok_) *why_ = prefix_ + key + ": " + reason;
        ok_ = false;
        return false;
    }

    // Fails on the key when a check gave a reason.
    bool check(const std::string& key, const json_fields::Reason& reason) {
        return reason.empty() || fail(key, reason);
    }

    // The value under key, or null after failing when it is missing.
    const json* at(const char* key) {
        // After a failure each further read gets null and does nothing, so a visitor can run
        // through a whole record without testing ok() between fields.
        if (!ok_) return nullptr;
        // Noted before the lookup, as no_others() compares the object's keys with this list.
        known_.push_back(key);
        auto it = object_.find(key);
        if (it == object_.end()) {
            fail(key, json_fields::kRequired);
            return nullptr;
        }
        return &*it;
    }

    // Fails on any key that no read asked for.
    bool no_others() {
        // Call it last, once each permitted key has been read; a key not yet asked for would count
        // as unknown.
        if (!ok_) return false;
        std::string key;
        // members() runs before the body of check() and fills key, which check() takes by
        // reference and so sees filled. Taking it by value could copy the empty string first.
        return check(key, json_fields::members(object_, known_, &key));
    }

    void boolean(const char* k, bool& v) {
        const json* j = at(k);
        if (j) check(k, json_fields::boolean(*j, &v));
    }
    template <class T>
    void integer(const char* k, T& v) {
        const json* j = at(k);
        if (j) check(k, json_fields::integer(*j, &v));
    }
    template <class T>
    void real(const char* k, T& v) {
        const json* j = at(k);
        if (j) read_real(k, *j, v);
    }
    template <class T>
    void triple(const char* k, T (&v)[3]) {
        const json* j = at(k);
        if (!j) return;
        if (!j->is_array() || j->size() != 3) {
            fail(k, "must be a list of 3 numbers");
            return;
        }
        // Collected apart, so v changes only when all three numbers are good. The key names the
        // element, as in "hdr_gain_content[1]".
        T read[3];
        for (int i = 0; i < 3; ++i) {
            const std::string key = std::string(k) + "[" + std::to_string(i) + "]";
            if constexpr (std::is_integral<T>::value) {
                if (!check(key, json_fields::integer((*j)[i], &read[i]))) return;
            } else {
                if (!read_real(key, (*j)[i], read[i])) return;
            }
        }
        for (int i = 0; i < 3; ++i) v[i] = read[i];
    }
    template <class E>
    void named(const char* k, E& v, Names n) {
        std::uint32_t value;
        if (choice(k, n, &value)) v = static_cast<E>(value);
    }
    void roi(const char* k, QOB::ROI& r) {
        const json* j = at(k);
        if (!j) return;
        if (!j->is_object()) {
            fail(k, "must be an object with " + json_fields::listed({"x", "y", "width", "height"}));
            return;
        }
        // The inner reader starts with its own ok_ true but writes to the same why_. It cannot
        // overwrite an earlier reason, since at() would have given null after one. The path grows
        // with it, as in "capture_options.roi.width".
        Reader inner(*j, prefix_ + k + ".", why_);
        QOB::ROI read;
        inner.integer("x", read.x);
        inner.integer("y", read.y);
        inner.integer("width", read.width);
        inner.integer("height", read.height);
        if (!inner.no_others()) {
            // The reason is in why_ already; marking this reader failed too keeps a later field
            // from replacing it and lets ok() report the failure.
            ok_ = false;
            return;
        }
        r = read;
    }

    bool choice(const char* k, Names n, std::uint32_t* value) {
        const json* j = at(k);
        std::size_t index = 0;
        if (!j || !check(k, json_fields::choice(*j, words(n), &index))) return false;
        *value = n.table[index].bit;
        return true;
    }

    // Takes the value itself, not a key to look up, so it also serves array elements, which are
    // not entries of the object. v is set only on success.
    template <class T>
    bool read_real(const std::string& k, const json& j, T& v) {
        double read = 0.0;
        if (!check(k, json_fields::number(j, &read))) return false;
        v = static_cast<T>(read);
        return true;
    }

private:
    const json& object_;
    std::string prefix_;
    std::string* why_;
    json_fields::Names known_;  // the keys reads asked for, in their order
    bool ok_ = true;
};

// What differs between the models' files besides their records: the names of the frames a
// custom transform selects.
template <class S>
struct Model;
// from_json takes kName from here and select() adds the table. A new settings type needs its own
// specialisation, as the general template is only declared.
template <>
struct Model<X1Settings> : X1Model {
    static constexpr Names select() { return names(kX1Select); }
};
template <>
struct Model<X2Settings> : X2Model {
    static constexpr Names select() { return names(kX2Select); }
};

// The index is the position in balance[camera][channel], and the same order serves writing,
// reading and the messages of load_file.
const char* const kChannels[3] = {"red", "green", "blue"};
const char* const kSides[2] = {"left", "right"};

ordered balance_json(const double (&b)[3]) {
    return {{kChannels[0], b[0]}, {kChannels[1], b[1]}, {kChannels[2], b[2]}};
}

// The matrix is stored row by row: element (r, c) is m[4 * r + c], so the second row is m[4] to
// m[7]. read_transform uses the same layout.
ordered matrix_rows(const double (&m)[16]) {
    ordered rows = ordered::array();
    for (int r = 0; r < 4; ++r)
        rows.push_back({m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]});
    return rows;
}

// A problem inside the object is recorded in why by the nested reader, while parent.ok() stays
// true. Callers must therefore stop on false; going on could let parent overwrite the reason.
bool read_balance(Reader& parent, const char* key, const std::string& prefix, double (&out)[3],
                  std::string* why) {
    const json* j = parent.at(key);
    if (!j) return false;
    if (!j->is_object()) return parent.fail(key, "must be an object");
    Reader r(*j, prefix + key + ".", why);
    for (int c = 0; c < 3; ++c) r.real(kChannels[c], out[c]);
    return r.no_others();
}

template <class S>
bool read_balances(Reader& top, S* out, std::string* why) {
    // With one camera the three channels sit directly under white_balance; with more there is an
    // object per side first, as to_json writes them.
    if (S::kCameras == 1) return read_balance(top, "white_balance", "", out->balance[0], why);
    const json* j = top.at("white_balance");
    if (!j) return false;
    if (!j->is_object()) return top.fail("white_balance", "must be an object");
    Reader sides(*j, "white_balance.", why);
    for (int cam = 0; cam < S::kCameras; ++cam) {
        if (!read_balance(sides, kSides[cam], "white_balance.", out->balance[cam], why))
            return false;
    }
    return sides.no_others();
}

template <class Transform>
bool read_transform(Reader& top, Names select_names, Transform* out, std::string* why) {
    const json* j = top.at("custom_transform");
    if (!j) return false;
    if (!j->is_object()) return top.fail("custom_transform", "must be an object");
    Reader r(*j, "custom_transform.", why);
    std::uint32_t select = 0;
    r.choice("coordinate_select", select_names, &select);
    const json* m = r.at("matrix");
    if (m) {
        if (!m->is_array() || m->size() != 4) {
            r.fail("matrix", "must be four rows of four numbers");
        } else {
            // Numbers go straight into out, "matrix[1][2]" into transform[6] for example, so a bad
            // one leaves the matrix partly filled. from_json hands in a local object, so its
            // caller does not see that.
            for (int row = 0; row < 4 && r.ok(); ++row) {
                const json& values = (*m)[row];
                if (!values.is_array() || values.size() != 4) {
                    r.fail("matrix", "must be four rows of four numbers");
                    break;
                }
                for (int c = 0; c < 4 && r.ok(); ++c) {
                    r.read_real("matrix[" + std::to_string(row) + "][" + std::to_string(c) + "]",
                                values[c], out->transform[4 * row + c]);
                }
            }
        }
    }
    if (!r.no_others()) return false;
    out->coordinate_select = static_cast<typename Transform::CoordinateSelect>(select);
    return true;
}

template <class S>
std::string to_json(const S& s, const devices::DeviceProfile& profile) {
    ordered out;
    out["format"] = kFormat;
    out["version"] = kVersion;
    out["model"] = devices::model_name(profile.model);
    out["serial"] = profile.serial;
    if (S::kCameras == 1) {
        out["white_balance"] = balance_json(s.balance[0]);
    } else {
        out["white_balance"] = ordered::object();
        for (int cam = 0; cam < S::kCameras; ++cam)
            out["white_balance"][kSides[cam]] = balance_json(s.balance[cam]);
    }
    out["bandwidth_mb_s"] = static_cast<double>(s.bandwidth_mb_s);
    out["custom_transform"] = {
        {"coordinate_select", name_of(s.transform.coordinate_select, Model<S>::select())},
        {"matrix", matrix_rows(s.transform.transform)}};
    if (s.options) {
        // visit() takes the record by non-const reference because Reader fills it through the same
        // function, so a const record has to be copied first.
        auto copy = *s.options;
        Writer w;
        visit(copy, w);
        out["capture_options"] = w.out;
    } else {
        out["capture_options"] = nullptr;
    }
    return out.dump(2) + "\n";
}

template <class S>
bool from_json(const std::string& text, S* out, std::string* why) {
    json doc;
    *why = json_fields::parse(text, &doc);
    if (!why->empty()) return false;
    if (!doc.is_object()) {
        *why = "must hold a JSON object";
        return false;
    }
    const std::string model_name = Model<S>::kName;
    // why is shared by top and the nested readers. A nested failure does not mark top as failed,
    // so each one has to return at once.
    Reader top(doc, "", why);
    const json* format = top.at("format");
    // A missing key gives null and has already failed top; the ok() test before the balances
    // catches it. The type is tested first because get_ref throws on a value that is not a string.
    if (format && (!format->is_string() || format->get_ref<const std::string&>() != kFormat)) {
        return top.fail("format", std::string("must be \"") + kFormat + "\"");
    }
    const json* version = top.at("version");
    if (version && (!version->is_number_integer() || version->get<std::int64_t>() != kVersion)) {
        return top.fail("version", "must be " + std::to_string(kVersion));
    }
    const json* model = top.at("model");
    if (model && (!model->is_string() || model->get_ref<const std::string&>() != model_name)) {
        return top.fail("model",
                        "must be \"" + model_name + "\": the settings are of another model");
    }
    const json* serial = top.at("serial");
    std::string serial_text;
    // The serial must be text but is not compared with the device's, so settings from one device
    // load into another of the same model.
    if (serial && !top.check("serial", json_fields::text(*serial, &serial_text))) return false;

    S read;
    if (!top.ok() || !read_balances(top, &read, why)) return false;
    top.real("bandwidth_mb_s", read.bandwidth_mb_s);
    if (!top.ok() || !read_transform(top, Model<S>::select(), &read.transform, why)) return false;
    const json* options = top.at("capture_options");
    if (options && !options->is_null()) {
        if (!options->is_object()) return top.fail("capture_options", "must be an object or null");
        // Starts from the record's defaults, but a file cannot lean on them: each visited field
        // must be present or the whole parse fails.
        typename decltype(read.options)::value_type o;
        Reader r(*options, "capture_options.", why);
        visit(o, r);
        if (!r.no_others()) return false;
        read.options = o;
    }
    // Comes after the last top-level read, as it needs the full list of keys asked for; then the
    // finished local goes to the caller in one step.
    if (!top.no_others()) return false;
    *out = read;
    return true;
}

template <class S>
bool save_file(const char* operation, const char* file_name, const S& s,
               const devices::DeviceProfile& profile) {
    return save_encoded(operation, file_name, [&](std::string* bytes) {
        *bytes = to_json(s, profile);
        return true;
    });
}

template <class S>
bool load_file(const char* operation, const char* file_name, const devices::DeviceProfile& profile,
               const CameraLimits& limits, S* out) {
    constexpr std::size_t kMaxBytes = 1 << 20;
    InputFile file;
    std::string text;
    if (!file.open(operation, file_name) || !file.read_all(kMaxBytes, &text)) return false;
    S s;
    std::string why;
    // From here on the text is well formed; what remains is whether this device accepts the
    // values, which from_json cannot tell as it is given no limits.
    if (!from_json(text, &s, &why)) return file_fail(kBadFormat, operation, file_name, why);
    for (int cam = 0; cam < S::kCameras; ++cam) {
        for (int c = 0; c < 3; ++c) {
            // Compared as a float, so a value that rounds onto a limit passes: 4.00000001 counts
            // as 4. The double itself is kept.
            if (limits.balance_ratio.contains(static_cast<float>(s.balance[cam][c]))) continue;
            const std::string key =
                S::kCameras == 1 ? std::string("white_balance.") + kChannels[c]
                                 : std::string("white_balance.") + kSides[cam] + "." + kChannels[c];
            return file_fail(kBadFormat, operation, file_name,
                             key + " " + number_text(s.balance[cam][c]) + " is outside " +
                                 number_text(limits.balance_ratio.min) + " to " +
                                 number_text(limits.balance_ratio.max));
        }
    }
    if (!limits.bandwidth_mb_s.contains(s.bandwidth_mb_s)) {
        return file_fail(kBadFormat, operation, file_name,
                         "bandwidth_mb_s " + number_text(s.bandwidth_mb_s) + " is outside " +
                             number_text(limits.bandwidth_mb_s.min) + " to " +
                             number_text(limits.bandwidth_mb_s.max));
    }
    // transform_problem and check_options answer the other way round from the readers: an empty
    // text or verdict means no problem.
    const std::string problem = transform_problem(s.transform);
    if (!problem.empty()) {
        return file_fail(kBadFormat, operation, file_name, "custom_transform: " + problem);
    }
    if (s.options) {
        const Verdict verdict = check_options(*s.options, profile, limits);
        if (verdict) {
            return file_fail(kBadFormat, operation, file_name,
                             "capture_options: " + verdict->reason);
        }
    }
    *out = s;
    return true;
}

}  // namespace

// The templates stay inside this file; each overload fixes the settings type, and with it the
// record, the name tables and the number of cameras.
std::string settings_to_json(const X1Settings& s, const devices::DeviceProfile& profile) {
    return to_json(s, profile);
}
std::string settings_to_json(const X2Settings& s, const devices::DeviceProfile& profile) {
    return to_json(s, profile);
}
// Checks form and types but no ranges, so the values still have to be checked against the device's
// limits; load_settings_file does both.
bool settings_from_json(const std::string& text, X1Settings* out, std::string* why) {
    return from_json(text, out, why);
}
bool settings_from_json(const std::string& text, X2Settings* out, std::string* why) {
    return from_json(text, out, why);
}
bool save_settings_file(const char* operation, const char* file_name, const X1Settings& s,
                        const devices::DeviceProfile& profile) {
    return save_file(operation, file_name, s, profile);
}
bool save_settings_file(const char* operation, const char* file_name, const X2Settings& s,
                        const devices::DeviceProfile& profile) {
    return save_file(operation, file_name, s, profile);
}
// out keeps its old value whenever this returns false.
bool load_settings_file(const char* operation, const char* file_name,
                        const devices::DeviceProfile& profile, const CameraLimits& limits,
                        X1Settings* out) {
    return load_file(operation, file_name, profile, limits, out);
}
bool load_settings_file(const char* operation, const char* file_name,
                        const devices::DeviceProfile& profile, const CameraLimits& limits,
                        X2Settings* out) {
    return load_file(operation, file_name, profile, limits, out);
}

}  // namespace camera
}  // namespace qobemu
