/*
 * Prepares what is needed to render a device's projection. projection_for looks the device up,
 * starts from its default 3-D capture request, lays the caller's JSON settings over it and adds
 * the optics and the world of the next capture. draw_projection_noise then gives that projection a
 * noise key of its own. The capture and projection counters live in the shared device state, so
 * both are touched here under its mutex. The first refusal ends projection_for, which may leave
 * its output partly filled.
 */
#include "camera/projection.h"

#include <mutex>
#include <string>

#include "camera/limits.h"
#include "camera/x1_options.h"
#include "camera/x2_options.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "core/printable.h"
#include "geometry/json_fields.h"
#include "render/device_world.h"
#include "render/noise.h"
#include "render/pattern_images.h"
#include "replay/replay_capture.h"

namespace qobemu {
namespace camera {
namespace {

using json_fields::json;

constexpr std::uint64_t kProjectionNoise = 0x70726f6a65637465ull;  // apart from any capture's

// Reads the caller's settings into the request's one exposure, its gamma and its colour.
class SettingsReader {
public:
    SettingsReader(const char* operation, const devices::DeviceProfile& profile)
        : prefix_(std::string(operation) + ": settings: "),
          profile_(profile),
          limits_(limits_for(profile)) {}

    // Unknown keys are refused before any value is read. The fields are then read in a fixed order
    // and the first bad one stops the chain, so on false the request may already hold the earlier
    // values.
    bool read(const char* text, Request3D* request) {
        if (text == nullptr || *text == '\0') return colour_offered(request->color);
        json doc;
        const json_fields::Reason malformed = json_fields::parse(text, &doc);
        if (!malformed.empty()) return fail(kInvalidArgument, prefix_ + printable(malformed));
        std::string key;
        const json_fields::Reason unknown = json_fields::members(
            doc, {"exposure_ms", "gain_db", "brightness", "gamma", "color"}, &key);
        if (!unknown.empty()) return refuse(kInvalidArgument, key, unknown);
        Exposure& e = request->exposures.front();
        // Read as a double because number() fills doubles; the cast back to int below loses
        // nothing, as a fraction is refused and the range is checked.
        double brightness = e.projector_brightness;
        if (!number(doc, "exposure_ms", limits_.exposure_ms, false, &e.time_ms) ||
            !number(doc, "gain_db", limits_.gain_db, false, &e.gain_db) ||
            !number(doc, "brightness", limits_.projector_brightness, true, &brightness) ||
            !number(doc, "gamma", limits_.gamma, false, &request->gamma) ||
            !colour(doc, &request->color)) {
            return false;
        }
        e.projector_brightness = static_cast<int>(brightness);
        return true;
    }

private:
    bool refuse(int code, const std::string& key, const std::string& reason) const {
        return fail(code, prefix_ + (key.empty() ? "" : "'" + key + "' ") + printable(reason));
    }

    // A number (an integer when integral) within range, if the settings hold one.
    template <class T>
    bool number(const json& doc, const char* key, const Range<T>& range, bool integral,
                double* out) const {
        if (!doc.contains(key)) return true;
        const json& value = doc.at(key);
        double x = 0.0;
        if (integral && !value.is_number_integer()) {
            return refuse(kInvalidArgument, key, "must be an integer");
        }
        const json_fields::Reason reason = json_fields::number(value, &x);
        if (!reason.empty()) return refuse(kInvalidArgument, key, reason);
        // Written as a negated inclusive test so that NaN fails it too; both ends of the range are
        // accepted.
        if (!(x >= range.min && x <= range.max)) {
            return refuse(kOutOfRange, key,
                          json_fields::number_text(x) + " is outside " +
                              json_fields::number_text(range.min) + " to " +
                              json_fields::number_text(range.max));
        }
        *out = x;
        return true;
    }

    bool colour(const json& doc, QOB::ProjectorColor* out) const {
        if (doc.contains("color")) {
            json_fields::Names names;
            for (const devices::BitName& c : devices::kColorNames) names.push_back(c.name);
            std::size_t i = 0;
            const json_fields::Reason reason = json_fields::choice(doc.at("color"), names, &i);
            if (!reason.empty()) return refuse(kInvalidArgument, "color", reason);
            *out = static_cast<QOB::ProjectorColor>(devices::kColorNames[i].bit);
        }
        // Also checks the colour that stands when the key is absent, since a default may name a
        // light the device lacks.
        return colour_offered(*out);
    }

    bool colour_offered(QOB::ProjectorColor colour) const {
        if (profile_.colors & colour) return true;
        std::string name;
        for (const devices::BitName& c : devices::kColorNames) {
            if (c.bit == unsigned(colour)) name = c.name;
        }
        return fail(kUnsupported, prefix_ + "the device has no " + name + " light");
    }

    const std::string prefix_;
    const devices::DeviceProfile& profile_;
    const CameraLimits limits_;
};

Request3D default_request(const devices::DeviceProfile& profile) {
    Request3D request = profile.model == devices::Model::X1
                            ? request_3d(QOB::X1::CaptureOptions(), profile)
                            : request_3d(QOB::X2::CaptureOptions(), profile);
    // Leaves exactly one exposure, the one SettingsReader writes to through front(), even if the
    // record's options gave several.
    request.exposures.resize(1);
    return request;
}

}  // namespace

bool projection_for(const char* serial, const char* settings, const char* operation,
                    Projection* out) {
    std::shared_ptr<devices::VirtualDevice> device;
    out->state = scene_device(serial, operation, "has no scene to light", &device);
    if (!out->state) return false;
    const devices::DeviceProfile& profile = device->profile();
    out->request = default_request(profile);
    if (!SettingsReader(operation, profile).read(settings, &out->request)) return false;
    out->optics = device_optics(profile);
    if (!cameras_share_size(out->optics)) {
        return fail(kUnsupported,
                    std::string(operation) + ": the device's cameras differ in resolution");
    }
    // The lock covers just the copy of the counter. The world is built from k outside it, so a
    // capture counted meanwhile does not change this projection's world.
    std::uint64_t k;
    {
        std::lock_guard<std::mutex> lock(out->state->mutex);
        k = out->state->captures;
    }
    out->world = device_world(profile, k);
    return true;
}

void draw_projection_noise(Projection* projection) {
    std::uint64_t j;
    {
        std::lock_guard<std::mutex> lock(projection->state->mutex);
        // Read and increment happen under one lock, so two calls at once get different numbers: a
        // counter at 4 gives j = 4 and is left at 5.
        j = projection->state->projections++;
    }
    World& world = projection->world;
    // The new key builds on the present one, so a projection gets its noise once: a second call
    // would mix an already mixed key and count another projection.
    world.noise_key = mix64(world.noise_key ^ mix64(kProjectionNoise + j));
}

}  // namespace camera
}  // namespace qobemu
