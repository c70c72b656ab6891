#include "core/journal.h"

#include <mutex>
#include <vector>

namespace qobemu {
namespace {

// A ring of kJournalLimit lines whose strings are written over in place: once the ring has gone
// round, a call reuses the memory of the line it drops instead of allocating.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines = std::vector<std::string>(kJournalLimit);
    std::size_t first = 0;  // the oldest line
    std::size_t count = 0;

    const std::string& line(std::size_t i) const { return lines[(first + i) % kJournalLimit]; }
};

Journal& journal() {
    static Journal instance;
    return instance;
}

}  // namespace

void journal_append(const char* operation, const std::string& args) {
    Journal& j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    std::string* line;
    if (j.count < kJournalLimit) {
        line = &j.lines[(j.first + j.count++) % kJournalLimit];
    } else {
        line = &j.lines[j.first];
        j.first = (j.first + 1) % kJournalLimit;
    }
    line->assign(operation);
    line->push_back('(');
    line->append(args);
    line->push_back(')');
}

void journal_clear() {
    Journal& j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.first = 0;
    j.count = 0;
}

const char* journal_text() {
    // Per thread: a caller still reading the text it was given must not see it rebuilt (or
    // freed) by another thread's call.
    thread_local std::string snapshot;
    Journal& j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    snapshot.clear();
    for (std::size_t i = 0; i < j.count; ++i) {
        if (i > 0) snapshot += '\n';
        snapshot += j.line(i);
    }
    return snapshot.c_str();
}

}  // namespace qobemu
