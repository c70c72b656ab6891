// The emulator control API: thin wrappers over the core.
#include <initializer_list>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "api/reset.h"
#include "camera/device_state.h"
#include "camera/projection.h"
#include "core/errors.h"
#include "core/inject.h"
#include "core/journal.h"
#include "core/last_error.h"
#include "core/operations.h"
#include "core/printable.h"
#include "devices/config.h"
#include "devices/device_profile.h"
#include "geometry/json_fields.h"
#include "qob_emulator.h"
#include "registry/registry.h"
#include "render/pattern_images.h"
#include "scene/scene.h"

using namespace qobemu;

// Gives a test program control over the emulator: resetting and configuring it, reading the
// journal, planting answers and fetching ground truth or rendered images. Functions that return an
// int give 0 on success and an error code otherwise, with the reason in the last error. The image
// and ground-truth functions report sizes before they look at the buffers, so a caller can ask
// once with null buffers, allocate, and call again. Returned text belongs to the emulator and must
// not be freed by the caller.
int qobemu_reset(void) {
    reset_everything();
    return 0;
}

int qobemu_configure(const char* json) {
    if (json == nullptr) {
        set_error(kInvalidArgument, "qobemu_configure: no configuration given");
        return kInvalidArgument;
    }
    return devices::configure(json, "qobemu_configure");
}

const char* qobemu_journal(void) { return journal_text(); }

void qobemu_journal_clear(void) { journal_clear(); }

// Builds the scene from the near and far distances of the model's default profile. A resolution is
// optional and is only validated; a bad one gives null even when the model name is right.
const char* qobemu_default_scene(const char* model, const char* resolution) {
    // Per thread, as the journal's text: valid until this thread's next call.
    thread_local std::string text;
    const std::string operation = "qobemu_default_scene: ";
    if (resolution != nullptr) {
        nlohmann::json value;
        int width = 0, height = 0;
        std::string key;
        json_fields::Reason why = json_fields::parse(resolution, &value);
        // An empty reason means success, so the extent is read only from text that parsed, and a
        // parse failure keeps its own reason.
        if (why.empty()) {
            why = json_fields::extent(value, devices::kMaxResolution, &width, &height, &key);
        }
        if (!why.empty()) {
            // A non-empty key is appended with a dot, pointing the message at the field at fault
            // inside the resolution; without one the message blames the resolution as a whole.
            set_error(kInvalidArgument, operation + "resolution" + (key.empty() ? "" : "." + key) +
                                            ": " + printable(why));
            return nullptr;
        }
    }
    for (const devices::Model m : {devices::Model::X1, devices::Model::X2}) {
        // The null test must come first, because building a std::string from a null pointer is
        // undefined. A null model skips both candidates and ends at the error below the loop.
        if (model == nullptr || std::string(model) != devices::model_name(m)) continue;
        const devices::DeviceProfile profile = devices::default_profile(m);
        text = scene::default_scene_value(profile.near_mm, profile.far_mm).dump();
        return text.c_str();
    }
    // The model names are spelled out here as well as in the loop's list, so a new model has to be
    // added in both places. An unknown name X3 reads "no model 'X3' (models: X1, X2)".
    set_error(kInvalidArgument, operation + (model ? "no model '" + printable(model) + "'"
                                                   : std::string("no model given")) +
                                    " (models: X1, X2)");
    return nullptr;
}

int qobemu_inject(const char* operation, const char* answer) {
    ResultKind kind;
    // The lookup also fills kind, which parse_answer needs to know what sort of answer fits, so
    // the operation has to be recognised before its answer is read.
    if (operation == nullptr || !find_operation(operation, &kind)) {
        set_error(kInvalidArgument, std::string("qobemu_inject: unknown operation ") +
                                        (operation ? "'" + std::string(operation) + "'" : "null"));
        return kInvalidArgument;
    }
    Answer parsed;
    std::string why;
    // A null answer is handled exactly like an empty one; parse_answer decides whether that is
    // acceptable.
    if (!parse_answer(answer ? answer : "", kind, &parsed, &why)) {
        set_error(kInvalidArgument, "qobemu_inject: " + std::string(operation) + ": " + why);
        return kInvalidArgument;
    }
    // Reached only with a fully parsed answer, so a malformed one does not disturb what was
    // injected before.
    inject_answer(operation, parsed);
    clear_error();
    return 0;
}

int qobemu_ground_truth(const char* serial, int* width, int* height, int32_t* object_index,
                        double* points, double* normals, size_t pixels, const char** objects) {
    const char* operation = "qobemu_ground_truth";
    // The shared pointer keeps this truth alive until the function returns, even if the camera
    // records a newer one meanwhile.
    const std::shared_ptr<const camera::Truth> truth = camera::last_truth(serial, operation);
    if (!truth) return error_code();
    const int w = camera::truth_width(*truth), h = camera::truth_height(*truth);
    // Sizes are written before the buffer check, so a caller refused for too small a buffer still
    // learns how much to allocate.
    if (width) *width = w;
    if (height) *height = h;
    if (objects) {
        thread_local std::string listed;
        listed = camera::truth_objects(*truth);
        *objects = listed.c_str();
    }
    const std::size_t needed = std::size_t(w) * h;
    // The limit counts pixels, not bytes, and matters only if at least one buffer is given: a 640
    // x 480 point map needs pixels to be 307200 or more.
    if ((object_index || points || normals) && pixels < needed) {
        set_error(kInvalidArgument, std::string(operation) + ": the buffers hold " +
                                        std::to_string(pixels) + " pixels, the point map has " +
                                        std::to_string(w) + " x " + std::to_string(h));
        return kInvalidArgument;
    }
    // Any of the three buffers may be null at this point, all of them in a call that only asks for
    // sizes.
    camera::fill_truth(*truth, object_index, points, normals);
    clear_error();
    return 0;
}

namespace {

// Whether a buffer of `bytes` holds `count` items of `each` bytes (checked without overflow);
// else the error says what it holds and the shape it needed.
bool holds(const char* operation, const char* buffer, std::size_t bytes, std::size_t count,
           std::size_t each, const std::string& shape) {
    // Dividing avoids the overflow that count * each could have. With 100 bytes and items of 30,
    // 100 / 30 is 3, so three items fit and a fourth is refused. The zero test guards the
    // division.
    if (each == 0 || count <= bytes / each) return true;
    return fail(kInvalidArgument, std::string(operation) + ": the " + buffer + " holds " +
                                      std::to_string(bytes) + " bytes, not " + shape);
}

std::string shape_text(std::initializer_list<std::size_t> sizes) {
    std::string out;
    // The separator is chosen before the append, while out is still empty for the first size: {2,
    // 3, 480, 640} becomes "2 x 3 x 480 x 640".
    for (const std::size_t size : sizes) out += (out.empty() ? "" : " x ") + std::to_string(size);
    return out;
}

}  // namespace

int qobemu_pattern_images(const char* serial, int* cameras, int* count, int* width, int* height,
                          uint8_t* images, size_t bytes, const char** description) {
    const char* operation = "qobemu_pattern_images";
    const std::shared_ptr<const camera::PatternCapture> capture =
        camera::last_patterns(serial, operation);
    if (!capture) return error_code();
    // One width and one height are reported for the whole result, so cameras of differing
    // resolution cannot be described and are refused.
    if (!camera::cameras_share_size(capture->optics)) {
        fail(kUnsupported, std::string(operation) + ": the device's cameras differ in resolution");
        return error_code();
    }
    const std::size_t c = capture->optics.cameras.size();
    const std::size_t n = camera::recorded_patterns(capture->request).size();
    const int w = capture->reference->width, h = capture->reference->height;
    if (cameras) *cameras = static_cast<int>(c);
    if (count) *count = static_cast<int>(n);
    if (width) *width = w;
    if (height) *height = h;
    if (description) {
        thread_local std::string described;
        described = camera::pattern_description(*capture);
        *description = described.c_str();
    }
    if (images) {
        // Images take one byte per pixel, ordered by camera, pattern, row and column. Two cameras
        // with ten patterns at 640 x 480 need 2 x 10 x 307200 = 6144000 bytes.
        if (!holds(operation, "image buffer", bytes, c * n, std::size_t(w) * h,
                   shape_text({c, n, std::size_t(h), std::size_t(w)}))) {
            return error_code();
        }
        // Running out of memory is turned into an error code here, so that this exception does not
        // cross into a caller that expects only return values.
        try {
            camera::render_pattern_images(*capture, images);
        } catch (const std::bad_alloc&) {
            fail(kOutOfMemory, std::string(operation) + ": not enough memory for the images");
            return error_code();
        }
    }
    clear_error();
    return 0;
}

int qobemu_project(const char* serial, const char* settings, const uint8_t* patterns, size_t count,
                   size_t pattern_bytes, uint8_t* images, size_t image_bytes, int* projector_width,
                   int* projector_height, int* cameras, int* width, int* height) {
    const char* operation = "qobemu_project";
    camera::Projection projection;
    if (!camera::projection_for(serial, settings, operation, &projection)) return error_code();
    const camera::Pinhole& projector = projection.optics.projector;
    const camera::Pinhole& sensor = projection.optics.cameras.front();
    const std::size_t c = projection.optics.cameras.size();
    if (projector_width) *projector_width = projector.width;
    if (projector_height) *projector_height = projector.height;
    if (cameras) *cameras = static_cast<int>(c);
    if (width) *width = sensor.width;
    if (height) *height = sensor.height;
    // Without an image buffer this is a size query: it succeeds after filling the sizes, and
    // neither patterns nor the buffer lengths are examined.
    if (images == nullptr) {
        clear_error();
        return 0;
    }
    // Null patterns are accepted when count is 0, as there is then nothing to read.
    if (patterns == nullptr && count > 0) {
        fail(kInvalidArgument, std::string(operation) + ": no projector images given");
        return error_code();
    }
    const std::size_t pw = projector.width, ph = projector.height;
    const std::size_t w = sensor.width, h = sensor.height;
    // Input is ordered by image, row and column, output by camera, image, row and column. With 3
    // projector images, 2 cameras and 640 x 480 sensors, the output needs 3 x (2 x 307200) =
    // 1843200 bytes. The || stops at the first buffer that is too small, so its message is the one
    // kept.
    if (!holds(operation, "projector image buffer", pattern_bytes, count, pw * ph,
               shape_text({count, ph, pw})) ||
        !holds(operation, "camera image buffer", image_bytes, count, c * w * h,
               shape_text({c, count, h, w}))) {
        return error_code();
    }
    // Must come before rendering, which reads the projection this call may change. Placed after
    // the checks, it is not reached by size queries or refused calls.
    camera::draw_projection_noise(&projection);
    try {
        camera::render_projection(projection.optics, projection.world, projection.request, patterns,
                                  count, images);
    } catch (const std::bad_alloc&) {
        fail(kOutOfMemory, std::string(operation) + ": not enough memory for the images");
        return error_code();
    }
    clear_error();
    return 0;
}
