/*
 * Groups runs of bright pixels into connected blobs and describes a blob by an ellipse. Runs in
 * neighbouring rows are joined in a disjoint-set structure, then each run's sums are added to the
 * blob of its root. The blob's moments alone, without its pixels, then yield the ellipse.
 */
#include "vision/components.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/constants.h"
#include "geometry/disjoint_sets.h"
#include "vision/conic.h"

namespace qobemu::vision {

namespace {

// Sum of k^2 for k = 0..n.
double sum_of_squares(double n) { return n * (n + 1) * (2 * n + 1) / 6; }

// Adds a whole run in closed form, without visiting its pixels: x = 2..4 gives n = 3, sum_x 9 and
// sum_xx 30 - 1 = 29.
void add_run(Blob& blob, const Run& run) {
    const double n = run.x1 - run.x0 + 1;
    const double sx = n * (run.x0 + run.x1) / 2;
    const double y = run.y;
    // The first run sets the box, since the zero defaults would otherwise hold the minima at 0.
    if (blob.area == 0) {
        blob.x_min = run.x0;
        blob.x_max = run.x1;
        blob.y_min = blob.y_max = run.y;
    }
    blob.area += n;
    blob.sum_x += sx;
    blob.sum_y += n * y;
    blob.sum_xx += sum_of_squares(run.x1) - sum_of_squares(run.x0 - 1.0);
    blob.sum_yy += n * y * y;
    blob.sum_xy += sx * y;
    blob.x_min = std::min(blob.x_min, run.x0);
    blob.x_max = std::max(blob.x_max, run.x1);
    blob.y_min = std::min(blob.y_min, run.y);
    blob.y_max = std::max(blob.y_max, run.y);
}

}  // namespace

std::vector<Blob> bright_components(const BrightRuns& bright) {
    const auto& runs = bright.runs;
    geometry::DisjointSets sets(runs.size());
    // row_begin has one entry more than there are rows, so row_begin[y + 1] also ends the last
    // row.
    const std::size_t rows = bright.row_begin.empty() ? 0 : bright.row_begin.size() - 1;
    for (std::size_t y = 1; y < rows; ++y) {
        // above only moves forward, which relies on each row's runs being ordered left to right.
        // The inner loop uses its own index because a wide run above may also touch the next run
        // of this row.
        std::size_t above = bright.row_begin[y - 1];
        const std::size_t above_end = bright.row_begin[y];
        for (std::size_t i = bright.row_begin[y]; i < bright.row_begin[y + 1]; ++i) {
            // Runs touch, diagonals included, when their spans widened by one overlap.
            while (above < above_end && runs[above].x1 + 1 < runs[i].x0) ++above;
            for (std::size_t j = above; j < above_end && runs[j].x0 <= runs[i].x1 + 1; ++j) {
                sets.join(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
            }
        }
    }
    std::vector<Blob> blobs;
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    // Maps a set's root to its blob's index, so blobs come in the order of their first runs.
    std::vector<std::uint32_t> blob_of_root(runs.size(), kNone);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::uint32_t root = sets.find(static_cast<std::uint32_t>(i));
        if (blob_of_root[root] == kNone) {
            blob_of_root[root] = static_cast<std::uint32_t>(blobs.size());
            blobs.emplace_back();
        }
        add_run(blobs[blob_of_root[root]], runs[i]);
    }
    return blobs;
}

bool moment_ellipse(const Blob& blob, int width, int height, MomentEllipse* ellipse) {
    if (blob.x_min <= 0 || blob.y_min <= 0 || blob.x_max >= width - 1 || blob.y_max >= height - 1)
        return false;
    const double n = blob.area;
    const Eigen::Vector2d mean(blob.sum_x / n, blob.sum_y / n);
    Eigen::Matrix2d covariance;
    // Each pixel is a unit square, which adds 1/12 to the variance along each axis.
    covariance(0, 0) = blob.sum_xx / n - mean.x() * mean.x() + 1.0 / 12;
    covariance(1, 1) = blob.sum_yy / n - mean.y() * mean.y() + 1.0 / 12;
    covariance(0, 1) = covariance(1, 0) = blob.sum_xy / n - mean.x() * mean.y();
    const Eigen::Vector2d variances = symmetric_eigen(covariance).values;
    // The negated test also rejects NaN.
    if (!(variances(0) > 0)) return false;
    // A uniform ellipse of semi-axes a, b has variances a^2 / 4 and b^2 / 4.
    ellipse->centre = mean;
    ellipse->axes = 2 * sqrt_spd(covariance);
    ellipse->minor = 2 * std::sqrt(variances(0));
    ellipse->major = 2 * std::sqrt(variances(1));
    // A single pixel has variances 1/12, so both semi-axes are 0.577 and the fill is 1 / (pi / 3),
    // about 0.95.
    ellipse->fill = n / (geometry::kPi * ellipse->major * ellipse->minor);
    return true;
}

}  // namespace qobemu::vision
