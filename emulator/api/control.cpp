// The emulator control API: thin wrappers over the core.
#include <string>

#include "core/errors.h"
#include "core/inject.h"
#include "core/journal.h"
#include "core/last_error.h"
#include "core/operations.h"
#include "api/reset.h"
#include "camera/device_state.h"
#include "registry/registry.h"
#include "qob_emulator.h"

using namespace qobemu;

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

int qobemu_inject(const char* operation, const char* answer) {
    ResultKind kind;
    if (operation == nullptr || !find_operation(operation, &kind)) {
        set_error(kInvalidArgument, std::string("qobemu_inject: unknown operation ") +
                                        (operation ? "'" + std::string(operation) + "'" : "null"));
        return kInvalidArgument;
    }
    Answer parsed;
    std::string why;
    if (!parse_answer(answer ? answer : "", kind, &parsed, &why)) {
        set_error(kInvalidArgument, "qobemu_inject: " + std::string(operation) + ": " + why);
        return kInvalidArgument;
    }
    inject_answer(operation, parsed);
    clear_error();
    return 0;
}

int qobemu_ground_truth(const char* serial, int* width, int* height, int32_t* object_index,
                        double* points, double* normals, size_t pixels, const char** objects) {
    const char* operation = "qobemu_ground_truth";
    const std::shared_ptr<const camera::Truth> truth = camera::last_truth(serial, operation);
    if (!truth) return error_code();
    const int w = camera::truth_width(*truth), h = camera::truth_height(*truth);
    if (width) *width = w;
    if (height) *height = h;
    if (objects) {
        thread_local std::string listed;
        listed = camera::truth_objects(*truth);
        *objects = listed.c_str();
    }
    const std::size_t needed = std::size_t(w) * h;
    if ((object_index || points || normals) && pixels < needed) {
        set_error(kInvalidArgument, std::string(operation) + ": the buffers hold " +
                                        std::to_string(pixels) + " pixels, the point map has " +
                                        std::to_string(w) + " x " + std::to_string(h));
        return kInvalidArgument;
    }
    camera::fill_truth(*truth, object_index, points, normals);
    clear_error();
    return 0;
}
