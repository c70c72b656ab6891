/*
 * Turns a grey image into horizontal runs of bright pixels, either against a local mean over a
 * sliding window or against one threshold for a rectangle. The local path keeps column sums up to
 * date from row to row and derives each window sum from prefix sums, so its cost per pixel does
 * not grow with the window. The rectangle path is two calls: a histogram split picks the
 * threshold, and a scan then collects the runs above it. Both scans fill the same run list and row
 * index and stop at the same limit. A separate histogram-based estimate measures pixel noise.
 */
#include "vision/threshold.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qobemu::vision {

// A histogram of absolute second differences yields the median without sorting. An image narrower
// than 3 pixels has no second difference and reports 0.
double estimate_noise(const GreyImage& image) {
    const int width = image.width();
    const int height = image.height();
    if (width < 3) return 0.0;
    std::array<std::uint64_t, 511> histogram{};
    std::uint64_t count = 0;
    // Tall images are sampled: 257 rows read only 65 of them, while 256 rows are all read.
    const int row_step = height > 256 ? 4 : 1;
    for (int y = 0; y < height; y += row_step) {
        const std::uint8_t* row = image.row(y);
        for (int x = 1; x + 1 < width; ++x) {
            // The second difference lies between -510 (0 between two 255s) and 510 (255 between
            // two 0s), so its absolute value always fits the 511 bins.
            ++histogram[std::abs(2 * row[x] - row[x - 1] - row[x + 1])];
            ++count;
        }
    }
    std::uint64_t seen = 0;
    // Walks up to the first bin at which at least half of the differences are covered, the lower
    // median: 0, 0, 3, 9 give 0. With no rows count is 0 and the walk stops at once.
    int median = 0;
    while (median < 510 && (seen + histogram[median]) * 2 < count) seen += histogram[median++];
    // For independent noise of deviation s the second difference has deviation s * sqrt(6);
    // 1.4826 turns a median absolute value into a deviation.
    return 1.4826 * median / std::sqrt(6.0);
}

BrightRuns bright_runs(const GreyImage& image, int half_window, double offset) {
    // The clamp upholds the 32-bit bound: the largest window holds 513 * 513 pixels, whose sum is
    // at most 67108095.
    half_window = std::clamp(half_window, 0, 256);
    const int width = image.width();
    const int height = image.height();
    BrightRuns result;
    result.row_begin.reserve(static_cast<std::size_t>(height) + 1);

    // Column sums over the window's rows, slid down the image; their prefix sums along a row
    // give every window sum in constant time. With half_window <= 256 every sum and product
    // below fits 32 bits, which lets the comparisons run in wide vector registers.
    std::vector<std::uint32_t> column_sum(width, 0);
    // Prefix sums span the whole row, not one window, and need 64 bits: a column sum reaches 513 *
    // 255 = 130815, so more than 32832 such columns pass 2^32.
    std::vector<std::uint64_t> prefix(static_cast<std::size_t>(width) + 1, 0);
    std::vector<std::int32_t> window_sum(width);
    std::vector<std::int32_t> columns(width);
    std::vector<std::int32_t> count(width);
    std::vector<std::int32_t> margin(width);
    std::vector<std::uint8_t> bright(width);
    for (int x = 0; x < width; ++x) {
        // Window width after clipping: with half_window 2 and width 10, column 0 has 3 columns and
        // column 5 has 5.
        columns[x] = std::min(x + half_window, width - 1) - std::max(x - half_window, 0) + 1;
    }
    // Row 0's window covers rows 0 to half_window, cut at the last row; later rows only adjust
    // these sums.
    const int first_rows = std::min(half_window, height - 1);
    for (int y = 0; y <= first_rows; ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) column_sum[x] += row[x];
    }
    // No row has -1 window rows, so the first row always fills count and margin.
    int counted_rows = -1;
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            // With half_window 2, moving to row 3 adds row 5 and removes row 0. Rows outside the
            // image were never added, so skipping them keeps the sums clipped.
            const int entering = y + half_window;
            const int leaving = y - half_window - 1;
            if (entering < height) {
                const std::uint8_t* row = image.row(entering);
                for (int x = 0; x < width; ++x) column_sum[x] += row[x];
            }
            if (leaving >= 0) {
                const std::uint8_t* row = image.row(leaving);
                for (int x = 0; x < width; ++x) column_sum[x] -= row[x];
            }
        }
        for (int x = 0; x < width; ++x) prefix[x + 1] = prefix[x] + column_sum[x];
        for (int x = 0; x < width; ++x) {
            const int left = std::max(x - half_window, 0);
            const int right = std::min(x + half_window, width - 1);
            window_sum[x] = static_cast<std::int32_t>(prefix[right + 1] - prefix[left]);
        }
        const int rows = std::min(y + half_window, height - 1) - std::max(y - half_window, 0) + 1;
        if (rows != counted_rows) {
            // Bright when value * count > sum + offset * count, all in integers.
            for (int x = 0; x < width; ++x) {
                // Rounding the margin down loses nothing, since the other terms are integers:
                // offset 2.5 over 9 pixels gives 22.5, and an excess of 23 passes both 22.5 and 22
                // while 22 passes neither.
                count[x] = rows * columns[x];
                margin[x] = static_cast<std::int32_t>(std::floor(offset * count[x]));
            }
            counted_rows = rows;
        }
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) {
            bright[x] = static_cast<std::int32_t>(row[x]) * count[x] > window_sum[x] + margin[x];
        }

        // Pushed for each row even after an overflow, so the index stays complete and later rows
        // come out empty.
        result.row_begin.push_back(result.runs.size());
        for (int x = 0; x < width && !result.overflow;) {
            if (!bright[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && bright[x]) ++x;
            // Exactly kMaxBrightRuns runs are still a full result; overflow is set only when one
            // more is found.
            if (result.runs.size() == kMaxBrightRuns) {
                result.overflow = true;
            } else {
                result.runs.push_back({y, start, x - 1});
            }
        }
    }
    // The closing entry gives the last row an end, making height + 1 entries.
    result.row_begin.push_back(result.runs.size());
    return result;
}

// The rectangle is not clipped here, so it must lie inside the image.
int split_threshold(const GreyImage& image, const Rect& rect) {
    std::array<double, 256> histogram{};
    for (int y = rect.y0; y <= rect.y1; ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = rect.x0; x <= rect.x1; ++x) ++histogram[row[x]];
    }
    double total = 0;
    double weighted = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram[v];
        weighted += v * histogram[v];
    }
    // Maximises the between-class variance of values <= t against values > t.
    double below = 0;
    double below_weighted = 0;
    double best = -1;
    // Returned when the rectangle holds a single value or no pixels, as no t then leaves both
    // classes occupied.
    int threshold = 127;
    for (int t = 0; t < 255; ++t) {
        below += histogram[t];
        below_weighted += t * histogram[t];
        const double above = total - below;
        if (below == 0 || above == 0) continue;
        const double difference = below_weighted / below - (weighted - below_weighted) / above;
        const double between = below * above * difference * difference;
        // The strict comparison keeps the lowest of equal splits: with only the values 10 and 200,
        // each t from 10 to 199 scores the same and 10 is returned.
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

// A pixel equal to threshold is not in a run, which matches split_threshold counting it in the
// lower class. The rectangle must lie inside the image.
BrightRuns runs_above(const GreyImage& image, const Rect& rect, int threshold) {
    BrightRuns result;
    for (int y = rect.y0; y <= rect.y1; ++y) {
        result.row_begin.push_back(result.runs.size());
        const std::uint8_t* row = image.row(y);
        for (int x = rect.x0; x <= rect.x1 && !result.overflow;) {
            if (row[x] <= threshold) {
                ++x;
                continue;
            }
            const int start = x;
            while (x <= rect.x1 && row[x] > threshold) ++x;
            if (result.runs.size() == kMaxBrightRuns) {
                result.overflow = true;
            } else {
                result.runs.push_back({y, start, x - 1});
            }
        }
    }
    result.row_begin.push_back(result.runs.size());
    return result;
}

}  // namespace qobemu::vision
