/*
 * Wraps one SDK call: the constructor journals it, clears the last error if the policy says so,
 * and takes at most one injected answer, waiting out its delay. The result methods then return the
 * injected value or the computed one, and the destructor applies the injected error.
 */
#include "core/call.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/journal.h"
#include "core/last_error.h"

namespace qobemu {

Call::Call(const char* operation, const Args& args, ErrorPolicy policy) {
    begin(operation, args.str(), policy);
}

Call::Call(const char* operation, ErrorPolicy policy) { begin(operation, std::string(), policy); }

void Call::begin(const char* operation, const std::string& args, ErrorPolicy policy) {
    journal_append(operation, args);
    if (policy == kClearsError) clear_error();
    answer_ = take_answer(operation);
    // take_answer has released the store's mutex by now, so the sleep holds up only the calling
    // thread.
    if (answer_ && answer_->delay_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(answer_->delay_ms));
    }
}

Call::~Call() {
    // Set at the very end so that the injected error replaces one the operation itself set on the
    // way.
    if (answer_ && answer_->error) set_error(*answer_->error, answer_->message.value_or(""));
}

bool Call::result(bool computed) const {
    if (!answer_ || !answer_->result) return computed;
    // parse_answer lets only "true" or "false" through for a Boolean operation, so comparing with
    // one of them is enough.
    return *answer_->result == "true";
}

int Call::result(int computed) const {
    if (!answer_ || !answer_->result) return computed;
    return static_cast<int>(std::strtoll(answer_->result->c_str(), nullptr, 10));
}

std::size_t Call::result(std::size_t computed) const {
    if (!answer_ || !answer_->result) return computed;
    return static_cast<std::size_t>(std::strtoull(answer_->result->c_str(), nullptr, 10));
}

const char* Call::result(const char* computed) const {
    if (!answer_) return computed;
    if (answer_->result) return nullptr;  // only result=null is accepted for texts
    if (!answer_->text) return computed;
    // The text must outlive the call until the caller has copied it.
    thread_local std::string returned;
    // The next injected text returned on this thread overwrites this one.
    returned = *answer_->text;
    return returned.c_str();
}

const std::optional<std::string>& Call::text() const {
    static const std::optional<std::string> none;
    return answer_ ? answer_->text : none;
}

void Call::copy_text(const std::string& text, char* buffer, std::size_t capacity) const {
    if (buffer == nullptr || capacity == 0) return;
    const std::size_t n = text.size() < capacity ? text.size() : capacity;
    std::memcpy(buffer, text.data(), n);
    if (n < capacity) buffer[n] = '\0';
}

std::optional<unsigned long long> Call::count() const {
    return answer_ ? answer_->count : std::nullopt;
}

}  // namespace qobemu
