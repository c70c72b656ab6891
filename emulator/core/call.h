// One SDK call as the emulator's entry points see it: journalled on entry, answered as an
// injected answer says, and the answer's error applied when the call ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/inject.h"
#include "core/render.h"

namespace qobemu {

class Call {
public:
    enum ErrorPolicy { kClearsError, kKeepsError };

    Call(const char* operation, const Args& args, ErrorPolicy policy = kClearsError);
    Call(const char* operation, ErrorPolicy policy = kClearsError);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Whether the operation may write its out-parameters and output buffers.
    bool writes_outputs() const { return !(answer_ && answer_->untouched); }

    bool result(bool computed) const;
    int result(int computed) const;
    std::size_t result(std::size_t computed) const;
    // A returned C string: null for result=null, the injected text for text=, else computed.
    const char* result(const char* computed) const;

    // The injected text, if any (raw bytes).
    const std::optional<std::string>& text() const;
    // Copies the text into a buffer of capacity bytes, NUL-terminated only when shorter.
    void copy_text(const std::string& text, char* buffer, std::size_t capacity) const;

    std::optional<unsigned long long> count() const;

private:
    void begin(const char* operation, const std::string& args, ErrorPolicy policy);
    std::optional<Answer> answer_;
};

}  // namespace qobemu
