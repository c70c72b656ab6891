#include "core/journal.h"

#include <deque>
#include <mutex>
#include <utility>

namespace qobemu {
namespace {

struct Journal {
    std::mutex mutex;
    std::deque<std::string> lines;
};

Journal& journal() {
    static Journal instance;
    return instance;
}

}  // namespace

void journal_append(std::string line) {
    Journal& j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.lines.push_back(std::move(line));
    while (j.lines.size() > kJournalLimit) j.lines.pop_front();
}

void journal_clear() {
    Journal& j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.lines.clear();
}

const char* journal_text() {
    // Per thread: a caller still reading the text it was given must not see it rebuilt (or
    // freed) by another thread's call.
    thread_local std::string snapshot;
    Journal& j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    snapshot.clear();
    for (std::size_t i = 0; i < j.lines.size(); ++i) {
        if (i > 0) snapshot += '\n';
        snapshot += j.lines[i];
    }
    return snapshot.c_str();
}

}  // namespace qobemu
