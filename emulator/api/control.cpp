// The emulator control API: thin wrappers over the core.
#include <string>

#include "core/errors.h"
#include "core/inject.h"
#include "core/journal.h"
#include "core/last_error.h"
#include "core/operations.h"
#include "api/reset.h"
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
