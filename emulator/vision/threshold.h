// Adaptive threshold of a grey image into runs of bright pixels.
#pragma once

#include <cstddef>
#include <vector>

#include "vision/grey_image.h"

namespace qobemu::vision {

// Pixels x0..x1 (inclusive) of row y.
struct Run {
    int y;
    int x0;
    int x1;
};

// Most runs kept for one image: some 300 MB with what labelling them takes. Real images,
// markers or not, have far fewer; an image of pixel-fine stripes larger than 4096 x 4096 has
// more.
constexpr std::size_t kMaxBrightRuns = std::size_t{1} << 24;

// The bright runs of an image, row by row, left to right; row y's runs are
// runs[row_begin[y]] up to runs[row_begin[y + 1]]. When there would be more than kMaxBrightRuns
// the collection stops, rows after that are empty, and overflow is set.
struct BrightRuns {
    std::vector<Run> runs;
    std::vector<std::size_t> row_begin;
    bool overflow = false;
};

// Columns x0..x1 and rows y0..y1 (inclusive) of an image.
struct Rect {
    int x0;
    int y0;
    int x1;
    int y1;
};

// Standard deviation of the pixel noise, from the median second difference along rows, so that
// edges, which are few, do not count.
double estimate_noise(const GreyImage& image);

// A pixel is bright when it exceeds the mean of the (2 half_window + 1)^2 window around it
// (clipped at the image's border) by more than offset. half_window is at most 256.
BrightRuns bright_runs(const GreyImage& image, int half_window, double offset);

// The threshold that best splits the values inside the rectangle into two classes (Otsu's).
int split_threshold(const GreyImage& image, const Rect& rect);

// The runs of pixels above threshold inside the rectangle (image coordinates), indexed from the
// rectangle's first row: row y's runs start at row_begin[y - rect.y0].
BrightRuns runs_above(const GreyImage& image, const Rect& rect, int threshold);

}  // namespace qobemu::vision
