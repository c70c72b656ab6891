// Stress run of libQOB alone: worker threads make random calls across the whole SDK and the
// emulator control API for a bounded time, from a fixed seed, while a watchdog fails the run when
// a thread stays inside one call for too long (a deadlock). Built with the thread sanitizer, any
// data race or lock-order inversion is reported and ends the run with a non-zero status.
//
//   stress_sdk [seconds] [--seed N] [--threads N] [--stall SECONDS]
//
// The seed fixes every thread's sequence of calls; the interleaving is the scheduler's.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "qob_emulator.h"

namespace stress {
namespace {

struct Options {
    double seconds = 20;
    std::uint64_t seed = 12;
    int threads = 8;
    double stall_seconds = 60;
};

// Status 2 means the run never started; run() returns it too when the first configuration is
// refused. A stalled call ends with 3, a finished run with 0.
[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "stress_sdk: %s\nusage: stress_sdk [seconds] [--seed N] [--threads N] "
                 "[--stall SECONDS]\n",
                 why);
    std::exit(2);
}

// A bare number is the duration, and a flag uses up the argument after it. For "5 --seed 7", i = 1
// sets seconds to 5, then i = 2 meets the flag and ++i moves on to the 7.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool flag = arg.rfind("--", 0) == 0;
        // Must come before ++i: after the last argument argv holds a null pointer, which strtod
        // cannot take.
        if (flag && i + 1 >= argc) usage(("no value after " + arg).c_str());
        const char* text = flag ? argv[++i] : argv[i];
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // end shows how far strtod read: nowhere for "abc", not to the end for "5s". The form
        // !(value >= 0) also refuses NaN, which value < 0 would let through.
        if (end == text || *end != '\0' || !(value >= 0)) usage(("not a number: " + arg).c_str());
        if (!flag) {
            o.seconds = value;
        } else if (arg == "--seed") {
            o.seed = static_cast<std::uint64_t>(value);
        } else if (arg == "--threads") {
            o.threads = std::max(1, static_cast<int>(value));
        } else if (arg == "--stall") {
            o.stall_seconds = value;
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    return o;
}

// Each thread fills its own element without a lock; run() reads them only after joining the
// threads.
struct Totals {
    std::vector<std::uint64_t> per_action;
};

void work(const std::vector<Action>& actions, const std::vector<int>& cumulative, Worker& w,
          const std::atomic<bool>& stop, Totals* totals) {
    totals->per_action.assign(actions.size(), 0);
    while (!stop.load(std::memory_order_relaxed)) {
        // upper_bound finds the first sum greater than roll. Weights 3, 2 and 5 give the sums 3, 5
        // and 10 and rolls from 0 to 9: rolls 0 to 2 pick action 0, 3 and 4 pick action 1, and 5
        // to 9 pick action 2. The sums must end above zero, or the range is empty.
        const int roll = w.uniform(0, cumulative.back() - 1);
        const std::size_t i = static_cast<std::size_t>(
            std::upper_bound(cumulative.begin(), cumulative.end(), roll) - cumulative.begin());
        actions[i].run(w);
        // Clears the label left by the action's last call; until then the watchdog still counts
        // time against that call.
        w.idle();
        w.count_action();
        ++totals->per_action[i];
    }
}

// Fails the run when a thread has been inside one call for longer than the limit.
void watch(const std::vector<std::unique_ptr<Progress>>& progress, double stall_seconds,
           const std::atomic<bool>& done, std::int64_t* longest_ms, const char** longest_call) {
    const auto limit_ms = static_cast<std::int64_t>(stall_seconds * 1000);
    while (!done.load()) {
        // Calls shorter than this interval can go unseen, so the longest time reported is the
        // longest one sampled.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::int64_t now = now_ms();
        for (std::size_t t = 0; t < progress.size(); ++t) {
            const char* doing = progress[t]->doing.load();
            if (doing == nullptr) continue;
            const std::int64_t busy = now - progress[t]->since_ms.load();
            if (busy > *longest_ms) {
                *longest_ms = busy;
                *longest_call = doing;
            }
            if (busy < limit_ms) continue;
            std::fprintf(stderr,
                         "stress: FAILED: thread %zu has been inside %s for %.1f s "
                         "(deadlock?); the other threads:\n",
                         t, doing, busy / 1000.0);
            for (std::size_t u = 0; u < progress.size(); ++u) {
                const char* other = progress[u]->doing.load();
                std::fprintf(stderr, "  thread %zu: %s (%.1f s), %llu actions\n", u,
                             other ? other : "between calls",
                             other ? (now - progress[u]->since_ms.load()) / 1000.0 : 0.0,
                             static_cast<unsigned long long>(progress[u]->actions.load()));
            }
            std::fflush(stderr);
            // _Exit runs no destructors or exit handlers, which could wait for the stuck thread.
            // The cleanup at the end of run() is skipped as well.
            std::_Exit(3);
        }
    }
}

std::string make_directory() {
    char pattern[] = "/tmp/qob-stress-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array.
    if (mkdtemp(pattern) == nullptr) {
        std::perror("stress: mkdtemp");
        std::exit(2);
    }
    return pattern;
}

void remove_directory(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            // Passes over "." and "..". Nothing here descends into subdirectories, and rmdir
            // removes dir only if it is empty by then.
            if (entry->d_name[0] == '.') continue;
            std::remove((dir + "/" + entry->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

int run(const Options& options) {
    const std::string dir = make_directory();
    // What SystemInit reads after a reset: the small devices again, never the full-size defaults.
    const std::string config_file = dir + "/devices.json";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // SystemInit can read it.
    std::ofstream(config_file) << configurations().front();
    // Done before the workers start, because changing the environment while another thread reads
    // it is a race.
    setenv("QOB_EMULATOR_CONFIG", config_file.c_str(), 1);
    // Device::Print writes there; the run's own messages go to stderr.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("stress: stdout");

    qobemu_reset();
    if (qobemu_configure(configurations().front().c_str()) != 0 || !QOB::SystemInit()) {
        std::fprintf(stderr, "stress: the first configuration is refused: %s\n",
                     QOB::GetLastErrorMessage());
        return 2;
    }

    std::vector<Action> actions;
    add_system_actions(&actions);
    add_control_actions(&actions);
    add_data_actions(&actions);
    add_x1_actions(&actions);
    add_x2_actions(&actions);
    add_tool_actions(&actions);
    std::vector<int> cumulative;
    int sum = 0;
    // Each entry is the sum up to and including its action, the form work() searches.
    for (const Action& a : actions) cumulative.push_back(sum += a.weight);

    auto shared = std::make_unique<Shared>();
    shared->dir = dir;
    // Held by pointer because atomics cannot be moved and each Worker keeps a reference to its
    // Progress, which must stay in place as the vector grows.
    std::vector<std::unique_ptr<Progress>> progress;
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<Totals> totals(static_cast<std::size_t>(options.threads));
    for (int t = 0; t < options.threads; ++t) {
        progress.push_back(std::make_unique<Progress>());
        workers.push_back(
            std::make_unique<Worker>(t, options.seed, shared.get(), progress.back().get()));
    }

    std::atomic<bool> stop{false}, done{false};
    std::int64_t longest_ms = 0;
    const char* longest_call = "none";
    // std::thread copies its arguments, hence std::cref for what is shared. These are locals of
    // run(), so every thread must be joined before it returns.
    std::thread watchdog(watch, std::cref(progress), options.stall_seconds, std::cref(done),
                         &longest_ms, &longest_call);
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < options.threads; ++t) {
        threads.emplace_back(work, std::cref(actions), std::cref(cumulative),
                             std::ref(*workers[static_cast<std::size_t>(t)]), std::cref(stop),
                             &totals[static_cast<std::size_t>(t)]);
    }
    // Measured from started, so the time spent creating threads counts towards the duration.
    std::this_thread::sleep_until(started + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(options.seconds)));
    stop = true;
    for (std::thread& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    // Set only after the workers are joined, so a thread that hangs in its last action is still
    // caught. Joining the watchdog then makes its plain longest_ms and longest_call readable here.
    done = true;
    watchdog.join();

    std::uint64_t all_actions = 0, all_calls = 0;
    std::vector<std::uint64_t> per_action(actions.size(), 0);
    for (std::size_t t = 0; t < workers.size(); ++t) {
        all_calls += progress[t]->calls.load();
        for (std::size_t i = 0; i < actions.size(); ++i) {
            per_action[i] += totals[t].per_action[i];
            all_actions += totals[t].per_action[i];
        }
    }
    std::fprintf(stderr,
                 "stress: %d threads, seed %llu, %.1f s: %llu actions, %llu SDK calls "
                 "(%.0f calls/s); longest call seen %.2f s (%s)\n",
                 options.threads, static_cast<unsigned long long>(options.seed), elapsed,
                 static_cast<unsigned long long>(all_actions),
                 static_cast<unsigned long long>(all_calls), all_calls / elapsed,
                 longest_ms / 1000.0, longest_call);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        std::fprintf(stderr, "  %-22s %8llu\n", actions[i].name,
                     static_cast<unsigned long long>(per_action[i]));
    }
    std::map<std::string, std::uint64_t> successes;
    for (const auto& w : workers) {
        for (const auto& item : w->successes) successes[item.first] += item.second;
    }
    std::fprintf(stderr, "stress: calls that did their work:\n");
    for (const auto& item : successes) {
        std::fprintf(stderr, "  %-30s %8llu\n", item.first.c_str(),
                     static_cast<unsigned long long>(item.second));
    }

    // Every object ends before the memory some of them borrowed goes.
    shared.reset();
    // The pools held only handle values, so dropping them destroyed no SDK object; this reset
    // does, while the workers' lent memory still exists.
    qobemu_reset();
    workers.clear();
    remove_directory(dir);
    std::fprintf(stderr, "stress: passed\n");
    return 0;
}

}  // namespace
}  // namespace stress

int main(int argc, char** argv) { return stress::run(stress::parse(argc, argv)); }
