// The journal of SDK calls: one line per call, the newest kJournalLimit kept.
#pragma once

#include <cstddef>
#include <string>

namespace qobemu {

constexpr std::size_t kJournalLimit = 10000;

// Appends the line "operation(args)".
void journal_append(const char* operation, const std::string& args);
void journal_clear();
// The whole journal, '\n'-separated, oldest first; valid until the same thread calls
// journal_text again (each thread has its own copy, so another thread's call never moves it).
const char* journal_text();

}  // namespace qobemu
