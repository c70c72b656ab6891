// Rows of an image shared out over a few threads. Every pixel's result depends only on its inputs,
// never on which thread computed it, so captures are identical whatever the thread count.
#pragma once

#include <functional>

namespace qobemu {
namespace camera {

// Calls work(first_row, end_row) on the bands [k * band, (k + 1) * band) covering [0, rows),
// from up to worker_count() threads, and returns when all are done. Bands are handed out in
// order from a shared counter, so uneven rows (a solid in the middle of the view) balance out;
// their bounds never depend on the number of threads, so neither does work that carries sums
// along a band.
void for_rows(int rows, const std::function<void(int, int)>& work, int band = 16);

// Threads used: the machine's cores, at most 4.
int worker_count();

}  // namespace camera
}  // namespace qobemu
