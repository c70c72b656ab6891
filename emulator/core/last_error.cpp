#include "core/last_error.h"

#include <utility>

namespace qobemu {
namespace {

struct LastError {
    int code = 0;
    std::string message;
};

LastError& current() {
    thread_local LastError error;
    return error;
}

}  // namespace

void set_error(int code, std::string message) {
    current().code = code;
    current().message = std::move(message);
}

void clear_error() {
    // Keeps the message's memory: the many calls that succeed allocate and free nothing here.
    LastError& error = current();
    error.code = 0;
    error.message.clear();
}

int error_code() { return current().code; }

const char* error_message() { return current().message.c_str(); }

bool fail(int code, std::string message) {
    set_error(code, std::move(message));
    return false;
}

}  // namespace qobemu
