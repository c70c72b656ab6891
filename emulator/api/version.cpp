// Version and last error.
#include <string>

#include "core/call.h"
#include "core/last_error.h"
#include "QOB/QOB.h"

using namespace qobemu;

namespace {
constexpr const char* kVersion = "QOB SDK emulator 1.0.0";
}

const char* QOB::GetVersion() {
    Call call("GetVersion", Call::kKeepsError);
    return call.result(kVersion);
}

std::int32_t QOB::GetLastError() {
    // Read the code before the call object can change it: an injected error applies afterwards.
    const int code = error_code();
    Call call("GetLastError", Call::kKeepsError);
    return call.result(code);
}

const char* QOB::GetLastErrorMessage() {
    // Returned from a copy: an injected error, applied as the call ends, replaces the message
    // itself and would free the text under the caller.
    thread_local std::string returned;
    Call call("GetLastErrorMessage", Call::kKeepsError);
    const char* text = call.result(error_message());
    if (text == nullptr) return nullptr;
    returned = text;
    return returned.c_str();
}
