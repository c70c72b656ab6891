/*
 * Converts the X1 settings to JSON text and back. One template, visit, lists the capture option
 * fields, and Writer and Reader offer it the same method names, so both directions share the keys
 * and their order. A Reader keeps the first problem and turns later reads into no-ops; nested
 * objects get their own Reader, which reports through the same string with a longer key prefix.
 * Loading fills a local record and copies it to the caller's only after the last check for unknown
 * keys.
 */
#include "x1_settings.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <type_traits>

namespace qobemu {
namespace camera {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "QOB camera settings";
constexpr int kVersion = 1;

// Entry i names enumeration value i: Writer indexes the list with the value and Reader casts the
// matching index back, so a changed order would give existing files another meaning.
const char* const kSmoothness[] = {"Off", "Weak", "Normal", "Strong"};
const char* const kSelect[] = {"Disabled", "Camera", "CaliBoard"};

// Capture modes are written by name, as the device configuration spells them.
using devices::kModeCount;
using devices::kModeNames;

// Calls the visitor once per field of the record, in the record's order.
template <class Visitor>
void visit(QOB::X1::CaptureOptions& o, Visitor& v) {
    // The method chosen here fixes what the file may hold: integer refuses 2.0, while real also
    // takes 2. A field added to this list becomes a required key, so files written before it would
    // fail with "is missing".
    v.boolean("calc_normal", o.calc_normal);
    v.boolean("transform_to_camera", o.transform_to_camera);
    v.integer("filter_range", o.filter_range);
    v.boolean("use_auto_noise_removal", o.use_auto_noise_removal);
    v.real("noise_removal_distance", o.noise_removal_distance);
    v.integer("noise_removal_point_number", o.noise_removal_point_number);
    v.integer("light_contrast_threshold", o.light_contrast_threshold);
    v.integer("phase_filter_range", o.phase_filter_range);
    v.integer("exposure_time_2d", o.exposure_time_2d);
    v.integer("exposure_time_3d", o.exposure_time_3d);
    v.integer("projector_brightness", o.projector_brightness);
    v.real("gain_2d", o.gain_2d);
    v.real("gain_3d", o.gain_3d);
    v.integer("hdr_exposure_times", o.hdr_exposure_times);
    v.triple("hdr_exposure_time_content", o.hdr_exposure_time_content);
    v.triple("hdr_gain_content", o.hdr_gain_content);
    v.triple("hdr_scan_times_content", o.hdr_scan_times_content);
    v.triple("hdr_projector_brightness_content", o.hdr_projector_brightness_content);
    v.integer("calc_normal_radius", o.calc_normal_radius);
    v.real("gamma_2d", o.gamma_2d);
    v.real("gamma_3d", o.gamma_3d);
    v.boolean("use_projector_capturing_2d_image", o.use_projector_capturing_2d_image);
    v.smoothness("smoothness", o.smoothness);
    v.real("downsample_distance", o.downsample_distance);
    v.mode("capture_mode", o.capture_mode);
    v.real("confidence_threshold", o.confidence_threshold);
    v.roi("roi", o.roi);
    v.real("truncate_z_min", o.truncate_z_min);
    v.real("truncate_z_max", o.truncate_z_max);
    v.integer("bilateral_filter_kernal_size", o.bilateral_filter_kernal_size);
    v.real("bilateral_filter_depth_sigma", o.bilateral_filter_depth_sigma);
    v.real("bilateral_filter_space_sigma", o.bilateral_filter_space_sigma);
    v.integer("scan_times", o.scan_times);
    v.boolean("use_auto_bilateral_filter", o.use_auto_bilateral_filter);
    v.integer("reflection_filter_threshold", o.reflection_filter_threshold);
    v.real("smooth_sigma", o.smooth_sigma);
}

// Written in the record's order, so the file reads like the record.
using ordered = nlohmann::ordered_json;

struct Writer {
    ordered out = ordered::object();
    void boolean(const char* k, bool v) { out[k] = v; }
    template <class T>
    void integer(const char* k, T v) {
        out[k] = v;
    }
    template <class T>
    void real(const char* k, T v) {
        // Widening a float is exact, so 0.1f is written as 0.10000000149011612 and gives the same
        // float when read. A NaN or infinity would be dumped as null, which Reader refuses as not
        // a number.
        out[k] = static_cast<double>(v);
    }
    template <class T>
    void triple(const char* k, T (&v)[3]) {
        out[k] = ordered::array();
        for (T x : v) out[k].push_back(x);
    }
    void smoothness(const char* k, QOB::SmoothnessLevel v) {
        // The bound keeps the index inside the list. A larger value is written as a plain number,
        // which Reader::choice refuses because it matches strings only.
        out[k] = v <= QOB::SmoothnessLevel_Strong ? ordered(kSmoothness[v]) : ordered(int(v));
    }
    void mode(const char* k, QOB::CaptureMode v) {
        for (const devices::BitName& m : kModeNames)
            if (m.bit == v) {
                out[k] = m.name;
                return;
            }
        out[k] = static_cast<std::uint32_t>(v);
    }
    void roi(const char* k, const QOB::ROI& r) {
        out[k] = {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
    }
};

// Reads fields of one JSON object, remembering the first problem.
class Reader {
public:
    // Keeps a reference to the object and the pointer why, so both must outlive the reader. A
    // nested prefix ends in a dot: "capture_options." and "gain_2d" give
    // "capture_options.gain_2d".
    Reader(const json& object, std::string prefix, std::string* why)
        : object_(object), prefix_(std::move(prefix)), why_(why) {}

    bool ok() const { return ok_; }

    bool fail(const std::string& key, const std::string& reason) {
        if (ok_) *why_ = prefix_ + key + ": " + reason;
        ok_ = false;
        return false;
    }

    // The value under key, or null after failing when it is missing.
    const json* at(const char* key) {
        // After a failure no key is looked up, so the rest of a visit runs through without effect.
        // It also means no nested reader is started, whose fresh ok_ would let it overwrite the
        // first reason.
        if (!ok_) return nullptr;
        seen_.insert(key);
        auto it = object_.find(key);
        if (it == object_.end()) {
            fail(key, "is missing");
            return nullptr;
        }
        return &*it;
    }

    // Fails on any key that no read asked for.
    bool no_others() {
        // Has to come after the last read, since a key not yet asked for counts as unknown. If a
        // read failed earlier, fail keeps that first reason and the result is false either way.
        for (const auto& item : object_.items()) {
            if (!seen_.count(item.key())) return fail(item.key(), "is not a known key");
        }
        return ok_;
    }

    void boolean(const char* k, bool& v) {
        const json* j = at(k);
        if (!j) return;
        if (!j->is_boolean()) {
            fail(k, "must be true or false");
            return;
        }
        v = j->get<bool>();
    }
    template <class T>
    void integer(const char* k, T& v) {
        const json* j = at(k);
        if (j) read_integer(k, *j, v);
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
            fail(k, "must be a list of three numbers");
            return;
        }
        // Filled first so that a bad element leaves v unchanged: [1, 2, "x"] stops at index 2 and
        // names the key with "[2]". The element type picks the check, so 1.5 is refused in an
        // integer array.
        T read[3];
        for (int i = 0; i < 3; ++i) {
            const std::string key = std::string(k) + "[" + std::to_string(i) + "]";
            if constexpr (std::is_integral<T>::value) {
                if (!read_integer(key, (*j)[i], read[i])) return;
            } else {
                if (!read_real(key, (*j)[i], read[i])) return;
            }
        }
        for (int i = 0; i < 3; ++i) v[i] = read[i];
    }
    void smoothness(const char* k, QOB::SmoothnessLevel& v) {
        std::size_t index;
        if (choice(k, kSmoothness, 4, &index)) v = static_cast<QOB::SmoothnessLevel>(index);
    }
    void mode(const char* k, QOB::CaptureMode& v) {
        const char* names[kModeCount];
        for (std::size_t i = 0; i < kModeCount; ++i) names[i] = kModeNames[i].name;
        std::size_t index;
        if (choice(k, names, kModeCount, &index)) v = static_cast<QOB::CaptureMode>(kModeNames[index].bit);
    }
    void roi(const char* k, QOB::ROI& r) {
        const json* j = at(k);
        if (!j) return;
        if (!j->is_object()) {
            fail(k, "must be an object with x, y, width and height");
            return;
        }
        Reader inner(*j, prefix_ + k + ".", why_);
        QOB::ROI read;
        inner.integer("x", read.x);
        inner.integer("y", read.y);
        inner.integer("width", read.width);
        inner.integer("height", read.height);
        if (!inner.no_others()) {
            // The inner reader has its own flag and has already written the reason, so only the
            // failure is carried over. Without this the outer reader would still report success.
            ok_ = false;
            return;
        }
        r = read;
    }

    // The index is written only on a match, which must be exact, case included. Anything else, a
    // number too, fails with the full list, such as "must be one of Off, Weak, Normal, Strong".
    bool choice(const char* k, const char* const* names, std::size_t count, std::size_t* index) {
        const json* j = at(k);
        if (!j) return false;
        std::string list;
        for (std::size_t i = 0; i < count; ++i) list += (i ? ", " : "") + std::string(names[i]);
        if (j->is_string()) {
            for (std::size_t i = 0; i < count; ++i) {
                if (j->get_ref<const std::string&>() == names[i]) {
                    *index = i;
                    return true;
                }
            }
        }
        return fail(k, "must be one of " + list);
    }

    template <class T>
    bool read_integer(const std::string& k, const json& j, T& v) {
        // A number written with a fraction or exponent is held as floating point and refused here,
        // even 2.0. The same happens to an integer too large for 64 bits.
        if (!j.is_number_integer()) return fail(k, "must be an integer");
        // The parser holds non-negative integers as unsigned and negative ones as signed, and each
        // is compared in its own 64-bit type before the narrowing cast. For an unsigned 8-bit T,
        // 256 fails the first branch and -1 the second.
        const bool fits =
            j.is_number_unsigned()
                ? j.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<T>::max())
                : (j.get<std::int64_t>() >= std::int64_t(std::numeric_limits<T>::min()) &&
                   j.get<std::int64_t>() <= std::int64_t(std::numeric_limits<T>::max()));
        if (!fits)
            return fail(k, "does not fit its " + std::to_string(sizeof(T) * 8) + "-bit field");
        v = j.is_number_unsigned() ? static_cast<T>(j.get<std::uint64_t>())
                                   : static_cast<T>(j.get<std::int64_t>());
        return true;
    }
    template <class T>
    bool read_real(const std::string& k, const json& j, T& v) {
        if (!j.is_number()) return fail(k, "must be a number");
        v = static_cast<T>(j.get<double>());
        return true;
    }

private:
    const json& object_;
    std::string prefix_;
    std::string* why_;
    std::set<std::string> seen_;
    bool ok_ = true;
};

ordered matrix_rows(const double (&m)[16]) {
    ordered rows = ordered::array();
    for (int r = 0; r < 4; ++r)
        rows.push_back({m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]});
    return rows;
}

// When a nested read fails this returns false without marking top, so the caller must test the
// result itself. Matrix numbers go straight into *out, row by row, and may be part-filled on
// failure; coordinate_select is set only on success.
bool read_transform(Reader& top, QOB::X1::CustomTransformOptions* out, std::string* why) {
    const json* j = top.at("custom_transform");
    if (!j) return false;
    if (!j->is_object()) return top.fail("custom_transform", "must be an object");
    Reader r(*j, "custom_transform.", why);
    std::size_t select = 0;
    r.choice("coordinate_select", kSelect, 3, &select);
    const json* m = r.at("matrix");
    if (m) {
        if (!m->is_array() || m->size() != 4) {
            r.fail("matrix", "must be four rows of four numbers");
        } else {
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
    out->coordinate_select = static_cast<QOB::X1::CustomTransformOptions::CoordinateSelect>(select);
    return true;
}

}  // namespace

std::string settings_to_json(const X1Settings& s, const devices::DeviceProfile& profile) {
    ordered out;
    out["format"] = kFormat;
    out["version"] = kVersion;
    out["model"] = devices::model_name(profile.model);
    out["serial"] = profile.serial;
    out["white_balance"] = {{"red", s.balance[0]}, {"green", s.balance[1]}, {"blue", s.balance[2]}};
    out["bandwidth_mb_s"] = static_cast<double>(s.bandwidth_mb_s);
    // Unsigned, so one comparison bounds the index into kSelect: a negative value would wrap to a
    // large one and be written as a number.
    const unsigned select = s.transform.coordinate_select;
    out["custom_transform"] = {
        {"coordinate_select", select < 3 ? ordered(kSelect[select]) : ordered(select)},
        {"matrix", matrix_rows(s.transform.transform)}};
    if (s.options) {
        // visit needs a record it may modify, because Reader assigns through it; s is const, so
        // the writer walks a copy.
        QOB::X1::CaptureOptions copy = *s.options;
        Writer w;
        visit(copy, w);
        out["capture_options"] = w.out;
    } else {
        out["capture_options"] = nullptr;
    }
    return out.dump(2) + "\n";
}

bool settings_from_json(const std::string& text, X1Settings* out, std::string* why) {
    // The last argument turns exceptions off: bad text comes back as a discarded value, tested
    // next.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        *why = "is not valid JSON";
        return false;
    }
    if (!doc.is_object()) {
        *why = "must hold a JSON object";
        return false;
    }
    Reader top(doc, "", why);
    // A null pointer means the key is missing and top has recorded it. The checks below then skip
    // their test instead of returning, and the failure surfaces at the next top.ok(). The type is
    // tested before get_ref, which throws on a mismatch.
    const json* format = top.at("format");
    if (format && (!format->is_string() || format->get_ref<const std::string&>() != kFormat)) {
        return top.fail("format", std::string("must be \"") + kFormat + "\"");
    }
    const json* version = top.at("version");
    if (version && (!version->is_number_integer() || version->get<std::int64_t>() != kVersion)) {
        return top.fail("version", "must be " + std::to_string(kVersion));
    }
    const json* model = top.at("model");
    if (model && (!model->is_string() || model->get_ref<const std::string&>() != "X1")) {
        return top.fail("model", "must be \"X1\": the settings are of another model");
    }
    const json* serial = top.at("serial");
    if (serial && !serial->is_string()) return top.fail("serial", "must be a text");

    X1Settings read;
    const json* balance = top.at("white_balance");
    if (balance) {
        if (!balance->is_object()) return top.fail("white_balance", "must be an object");
        Reader r(*balance, "white_balance.", why);
        r.real("red", read.balance[0]);
        r.real("green", read.balance[1]);
        r.real("blue", read.balance[2]);
        if (!r.no_others()) return false;
    }
    top.real("bandwidth_mb_s", read.bandwidth_mb_s);
    if (!top.ok() || !read_transform(top, &read.transform, why)) return false;
    const json* options = top.at("capture_options");
    // Two kinds of null meet here: a null pointer is a missing key or an earlier failure, which
    // no_others reports below, while a JSON null is valid and leaves read.options empty.
    if (options && !options->is_null()) {
        if (!options->is_object()) return top.fail("capture_options", "must be an object or null");
        QOB::X1::CaptureOptions o;
        Reader r(*options, "capture_options.", why);
        visit(o, r);
        if (!r.no_others()) return false;
        read.options = o;
    }
    // Catches unknown top-level keys and a missing capture_options alike. *out is assigned only
    // after this, so a refused file leaves the caller's settings as they were.
    if (!top.no_others()) return false;
    *out = read;
    return true;
}

}  // namespace camera
}  // namespace qobemu
