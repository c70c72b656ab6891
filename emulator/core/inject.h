// Injected answers: what the next call(s) of an operation answer instead of their own result.
#pragma once

#include <optional>
#include <string>

#include "core/operations.h"

namespace qobemu {

struct Answer {
    std::optional<std::string> result;  // as written: true/false, an integer or null
    std::optional<unsigned long long> count;
    bool untouched = false;
    std::optional<std::string> text;  // raw bytes after unescaping
    std::optional<int> error;
    std::optional<std::string> message;
    long delay_ms = 0;
    long times = 1;
};

// Parses answer for operation; on failure returns false with the reason in *why.
bool parse_answer(const std::string& answer, ResultKind kind, Answer* out, std::string* why);

// Queues a parsed answer; each call of the operation uses up one use of the oldest answer.
void inject_answer(const std::string& operation, const Answer& answer);
std::optional<Answer> take_answer(const char* operation);
void clear_answers();

}  // namespace qobemu
