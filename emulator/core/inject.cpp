/*
 * Parses the text of an injected answer and queues the result by operation name until calls use it
 * up. parse_answer splits the text at spaces into key=value pairs and the bare flag untouched;
 * read_value handles quotes and escapes, and check_result matches a result to the operation's
 * kind. Parsing does not touch the queues: the caller hands the Answer to inject_answer, and
 * take_answer later draws from the same mutex-guarded store, oldest first.
 */
#include "core/inject.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

#include "core/errors.h"

namespace qobemu {
namespace {

// The mutex guards pending. The flag any is written only with the mutex held but read without it,
// and it is true exactly while pending holds an entry.
struct Store {
    std::mutex mutex;
    std::map<std::string, std::deque<Answer>> pending;
    // Whether any answer waits: every SDK call asks, and almost always none does.
    std::atomic<bool> any{false};
};

Store& store() {
    static Store instance;
    return instance;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one value starting at text[*pos]: a bare word, or a double-quoted string with C escapes.
bool read_value(const std::string& text, std::size_t* pos, std::string* value, std::string* why) {
    std::size_t i = *pos;
    value->clear();
    if (i < text.size() && text[i] == '"') {
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            char c = text[i];
            if (c != '\\') {
                *value += c;
                continue;
            }
            // A backslash as the last character ends the loop with i at the end of the text, so it
            // is reported below as an unterminated value.
            if (++i >= text.size()) break;
            switch (char e = text[i]) {
                case 'n': *value += '\n'; break;
                case 't': *value += '\t'; break;
                case 'r': *value += '\r'; break;
                case '0': *value += '\0'; break;
                case '"':
                case '\\':
                case '\'': *value += e; break;
                case 'x': {
                    // i stands on the x here. For \x41 the digits give 4 * 16 + 1 = 65, the letter
                    // A; i then moves to the last digit and the loop's ++i steps past it. A
                    // missing digit counts as -1, so the text is not read beyond its end.
                    int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
                    int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
                    if (hi < 0 || lo < 0) {
                        *why = "\\x needs two hexadecimal digits";
                        return false;
                    }
                    *value += static_cast<char>(hi * 16 + lo);
                    i += 2;
                    break;
                }
                default: *why = std::string("unknown escape \\") + e; return false;
            }
        }
        if (i >= text.size()) {
            *why = "unterminated quoted value";
            return false;
        }
        *pos = i + 1;
        return true;
    }
    while (i < text.size() && text[i] != ' ') *value += text[i++];
    *pos = i;
    return true;
}

// Accepts a decimal integer that fills the whole text: "12x" and an empty text fail, and *out is
// then left alone. errno must be zeroed first because strtoll sets it on overflow but does not
// reset it on success.
bool to_integer(const std::string& text, long long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

bool check_result(const std::string& value, ResultKind kind, std::string* why) {
    long long ignored;
    switch (kind) {
        case ResultKind::Boolean:
            if (value == "true" || value == "false") return true;
            *why = "result of this operation is true or false";
            return false;
        case ResultKind::Integer:
            if (to_integer(value, &ignored)) return true;
            *why = "result of this operation is an integer";
            return false;
        case ResultKind::Text:
            if (value == "null") return true;
            *why = "result of this operation can only be null (use text= for a text)";
            return false;
        case ResultKind::None: break;
    }
    *why = "this operation has no result to inject";
    return false;
}

}  // namespace

// Fills a local Answer and copies it to *out only at the end, so a failed parse leaves *out
// unchanged. A key given twice keeps its last value.
bool parse_answer(const std::string& answer, ResultKind kind, Answer* out, std::string* why) {
    Answer parsed;
    std::size_t pos = 0;
    while (pos < answer.size()) {
        if (answer[pos] == ' ') {
            ++pos;
            continue;
        }
        std::size_t key_end = pos;
        while (key_end < answer.size() && answer[key_end] != ' ' && answer[key_end] != '=') {
            ++key_end;
        }
        const std::string key = answer.substr(pos, key_end - pos);
        // A word with no = directly after it is a flag.
        if (key_end >= answer.size() || answer[key_end] != '=') {
            if (key != "untouched") {
                *why = "unknown flag '" + key + "'";
                return false;
            }
            parsed.untouched = true;
            pos = key_end;
            continue;
        }
        pos = key_end + 1;
        std::string value;
        if (!read_value(answer, &pos, &value, why)) return false;
        // Keys other than result, text and message have their value read as an integer before the
        // key itself is checked, so foo=bar is reported as needing an integer and foo=1 as an
        // unknown key. A known key reaches the out-of-range branch only after its own range test
        // has failed.
        long long number = 0;
        if (key == "result") {
            if (!check_result(value, kind, why)) return false;
            parsed.result = value;
        } else if (key == "text") {
            parsed.text = value;
        } else if (key == "message") {
            parsed.message = value;
        } else if (!to_integer(value, &number)) {
            *why = "'" + key + "' needs an integer";
            return false;
        } else if (key == "count" && number >= 0) {
            parsed.count = static_cast<unsigned long long>(number);
        } else if (key == "error" && number >= INT32_MIN && number <= INT32_MAX) {
            parsed.error = static_cast<int>(number);
        } else if (key == "delay_ms" && number >= 0 && number <= 600000) {
            parsed.delay_ms = static_cast<long>(number);
        } else if (key == "times" && number >= 1 && number <= 1000000) {
            parsed.times = static_cast<long>(number);
        } else if (key == "count" || key == "error" || key == "delay_ms" || key == "times") {
            *why = "'" + key + "' is out of range";
            return false;
        } else {
            *why = "unknown key '" + key + "'";
            return false;
        }
    }
    // A message is applied only together with an error code, so a message alone gets the default
    // code.
    if (parsed.message && !parsed.error) parsed.error = kInjected;
    *out = parsed;
    return true;
}

void inject_answer(const std::string& operation, const Answer& answer) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pending[operation].push_back(answer);
    s.any.store(true, std::memory_order_release);
}

std::optional<Answer> take_answer(const char* operation) {
    Store& s = store();
    // Lets a call skip the mutex and the map lookup when nothing is queued.
    if (!s.any.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.pending.find(operation);
    if (it == s.pending.end() || it->second.empty()) return std::nullopt;
    // Copied before the count goes down, since pop_front destroys the queued answer. With times=2
    // the first call leaves 1 and the second reaches 0 and removes it.
    Answer answer = it->second.front();
    if (--it->second.front().times <= 0) it->second.pop_front();
    // Empty queues must go, or pending.empty() would stay false and calls would keep taking the
    // lock.
    if (it->second.empty()) s.pending.erase(it);
    // Still under the mutex, so this cannot overwrite the true that a concurrent inject_answer
    // stores.
    if (s.pending.empty()) s.any.store(false, std::memory_order_release);
    return answer;
}

void clear_answers() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pending.clear();
    s.any.store(false, std::memory_order_release);
}

}  // namespace qobemu
