/*
 * Measures how well a point map reproduces the known spacing of a dot grid seen in the matching
 * image. run works on copies of both: it finds the dots, orders them into the grid, refines their
 * centres in the image, turns each into a 3-D centre from the points around it, and compares the
 * distances between neighbours with the spacing. Each step needs the one before, and the first to
 * fail sets the last error and ends the run with its code, so the result is complete only on kOk.
 */
#include "tools/accuracy_test.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/last_error.h"
#include "core/number_text.h"
#include "vision/grey_image.h"
#include "vision/grid_centres.h"
#include "vision/grid_dots.h"
#include "vision/grid_lattice.h"
#include "vision/grid_points.h"
#include "tools/image_markers.h"

namespace qobemu::vision {

namespace {

// How far (pixels, the median over the dots' points) the point map's points may project from
// their own pixels through the intrinsics given: far more than noise or rounding moves them, far
// less than a point map in another frame (the projector's, a custom one) is off.
constexpr double kMaxProjectionOffset = 2.0;

// Row and column count from 0: index 7 in a grid of 5 columns is "dot 1, 2".
std::string dot_text(int index, int cols) {
    return "dot " + std::to_string(index / cols) + ", " + std::to_string(index % cols);
}

// The 3-D centre of every dot, row by row. False with the last error set.
bool dot_points(const std::string& prefix, const PointMapCopy& map,
                const std::vector<const Dot*>& grid, const std::vector<Eigen::Vector2d>& centres,
                int cols, const PinholeLens* lens, std::vector<Eigen::Vector3d>* points) {
    // All dots are sampled before any centre is computed, so that a point map in the wrong frame
    // is reported as such, and not as one dot with too few points.
    std::vector<std::vector<SurfaceSample>> samples(grid.size());
    std::vector<double> offsets;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        samples[i] =
            dot_samples(map.points.data(), map.size.width, map.size.height, *grid[i], centres[i]);
        if (lens != nullptr && !samples[i].empty()) {
            offsets.push_back(projection_offset(samples[i], *lens, centres[i]));
        }
    }
    if (!offsets.empty()) {
        // The median keeps a few bad dots from deciding. For an even count it is the upper of the
        // middle two: of 4 offsets, the third smallest.
        std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
        const double offset = offsets[offsets.size() / 2];
        // Written as a negated <= so that a NaN offset is refused too; the message then says "far"
        // instead of a number.
        if (!(offset <= kMaxProjectionOffset)) {
            return fail(
                kInvalidArgument,
                prefix + "the point map's points lie " +
                    (std::isfinite(offset) ? "some " + std::to_string(int(offset)) : "far") +
                    " pixels off their pixels through the intrinsics given; with "
                    "intrinsics the point map must be in the frame of the camera that "
                    "took the image");
        }
    }
    points->resize(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        // Taken now because the samples are moved away below, while the error message still needs
        // their number.
        const std::size_t count = samples[i].size();
        const bool located =
            lens != nullptr ? ray_centre(std::move(samples[i]), *lens, centres[i], &(*points)[i])
                            : interpolated_centre(std::move(samples[i]), &(*points)[i]);
        if (!located) {
            return fail(kNotFound, prefix + dot_text(int(i), cols) + " has " +
                                       std::to_string(count) +
                                       " valid points in the point map; at least " +
                                       std::to_string(kMinDotPoints) + " are needed");
        }
    }
    return true;
}

// Distances between neighbours along rows and columns against the spacing.
void measure(const std::vector<Eigen::Vector3d>& points, int rows, int cols, double spacing,
             AccuracyResult* result) {
    double sum = 0;
    double largest = 0;
    long pairs = 0;
    // The mean keeps the sign of the errors, the maximum does not. With spacing 10, distances of
    // 10.2 and 9.7 give errors of 0.2 and -0.3: mean -0.05, maximum 0.3.
    const auto pair = [&](int a, int b) {
        const double error = (points[a] - points[b]).norm() - spacing;
        sum += error;
        largest = std::max(largest, std::abs(error));
        ++pairs;
    };
    // Looking only right and down takes each neighbouring pair once: 3 rows of 4 dots give 3 * 3 +
    // 2 * 4 = 17 pairs. A single dot gives none, and both results are then 0.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (c + 1 < cols) pair(r * cols + c, r * cols + c + 1);
            if (r + 1 < rows) pair(r * cols + c, (r + 1) * cols + c);
        }
    }
    result->mean_error = pairs > 0 ? sum / double(pairs) : 0;
    result->max_error = largest;
}

int run(const char* operation, ImageObject& image, PointMapObject& point_map,
        const AccuracyCamera& camera, int rows, int cols, double spacing, AccuracyResult* result) {
    const std::string prefix = std::string(operation) + ": ";
    ImageCopy picture;
    int channels = 0;
    if (!detector_copy(operation, image, &picture, &channels)) return error_code();
    PointMapCopy map;
    if (!copy_of(operation, point_map, &map)) return error_code();
    // A dot found in the image is looked up at the same pixels of the point map, which needs equal
    // extents.
    if (picture.size.width != map.size.width || picture.size.height != map.size.height) {
        fail(kInvalidArgument, prefix + "the image is " + size_text(picture.size) +
                                   " pixels but the point map " + size_text(map.size) +
                                   "; they must match");
        return kInvalidArgument;
    }
    std::vector<Dot> dots;
    std::string why;
    // An empty picture skips the search, and arrange_grid then gets an empty list of dots.
    if (picture.size.width > 0 && picture.size.height > 0 && !picture.pixels.empty()) {
        const GreyImage grey(picture.pixels.data(), picture.size.width, picture.size.height,
                             channels, std::size_t(picture.size.width) * channels);
        if (!find_dots(grey, &dots, &why)) {
            fail(kOutOfMemory, prefix + why);
            return kOutOfMemory;
        }
    }
    std::vector<int> order;
    if (!arrange_grid(dots, rows, cols, &order, &why)) {
        fail(kNotFound, prefix + why);
        return kNotFound;
    }
    // These pointers lead into dots, which must not grow or be reordered from here on.
    std::vector<const Dot*> grid;
    for (const int i : order) grid.push_back(&dots[i]);
    // Stays null when no intrinsics are given; dot_points then skips the projection check and
    // interpolates the centres instead of using the rays of the pixels.
    std::unique_ptr<PinholeLens> lens;
    if (camera.given) lens = std::make_unique<PinholeLens>(camera.K, camera.dist);
    if (!grid_centres(grid, rows, cols, lens.get(), picture.size.width, picture.size.height,
                      &result->centres_2d, &why)) {
        fail(kInvalidArgument, prefix + why);
        return kInvalidArgument;
    }
    if (!dot_points(prefix, map, grid, result->centres_2d, cols, lens.get(), &result->centres_3d)) {
        return error_code();
    }
    measure(result->centres_3d, rows, cols, spacing, result);
    return kOk;
}

}  // namespace

int accuracy_test(const char* operation, ImageObject& image, PointMapObject& point_map,
                  const AccuracyCamera& camera, int rows, int cols, double spacing,
                  AccuracyResult* result) {
    // The vectors and strings built during a run can throw bad_alloc; it is turned into an error
    // code here, so that callers handle it like the other failures.
    try {
        return run(operation, image, point_map, camera, rows, cols, spacing, result);
    } catch (const std::bad_alloc&) {
        fail(kOutOfMemory, std::string(operation) + ": not enough memory");
        return kOutOfMemory;
    }
}

}  // namespace qobemu::vision
