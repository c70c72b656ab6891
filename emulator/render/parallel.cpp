#include "render/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace qobemu {
namespace camera {

int worker_count() {
    static const int count = [] {
        // QOB_EMULATOR_THREADS (1 to 64) caps the threads of one capture: processes that each
        // capture on their own, as the data set generator's workers do, share the cores.
        if (const char* given = std::getenv("QOB_EMULATOR_THREADS")) {
            char* end = nullptr;
            const long threads = std::strtol(given, &end, 10);
            if (end != given && *end == '\0' && threads >= 1 && threads <= 64)
                return static_cast<int>(threads);
        }
        const unsigned cores = std::thread::hardware_concurrency();
        return static_cast<int>(std::clamp(cores, 1u, 4u));
    }();
    return count;
}

void for_rows(int rows, const std::function<void(int, int)>& work, int band) {
    if (rows <= 0) return;
    band = std::max(1, band);
    const int threads = std::min(worker_count(), (rows + band - 1) / band);
    std::atomic<int> next{0};
    auto run = [&] {
        for (;;) {
            const int first = next.fetch_add(band);
            if (first >= rows) return;
            work(first, std::min(rows, first + band));
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int i = 1; i < threads; ++i) helpers.emplace_back(run);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started (and this one) do all the work.
    }
    run();
    for (std::thread& t : helpers) t.join();
}

}  // namespace camera
}  // namespace qobemu
