/*
 * Runs the marker detector on its own copy of a raw grey view and hands back only the codes found
 * exactly once.
 */
#include "tools/external_markers.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/last_error.h"
#include "vision/marker_detector.h"

namespace qobemu::vision {

bool external_markers(const char* operation, const unsigned char* view,
                      const ExternalCamera& camera, std::map<int, Eigen::Vector2d>* markers) {
    const std::size_t count = std::size_t(camera.width) * std::size_t(camera.height);
    std::vector<unsigned char> grey;
    try {
        grey.assign(view, view + count);
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemory, std::string(operation) + ": out of memory for the external view");
    }
    // A single byte above 1 leaves the view as it is; an all-zero view passes the test and stays
    // zero.
    if (std::all_of(grey.begin(), grey.end(), [](unsigned char v) { return v <= 1; })) {
        for (auto& v : grey) v = static_cast<unsigned char>(v * 255);
    }
    std::vector<MarkerDetection> found;
    std::string why;
    if (!detect_markers(grey.data(), camera.width, camera.height, 1, std::size_t(camera.width),
                        MarkerFamily(), &found, &why)) {
        return fail(kOutOfMemory, std::string(operation) + ": " + why);
    }
    // Counting comes first: a single pass would have stored the first of two equal codes before
    // meeting the second. Entries already in the caller's map are not cleared.
    std::map<int, int> seen;
    for (const auto& marker : found) ++seen[marker.code];
    for (const auto& marker : found) {
        if (seen[marker.code] == 1) (*markers)[marker.code] = Eigen::Vector2d(marker.x, marker.y);
    }
    return true;
}

}  // namespace qobemu::vision
