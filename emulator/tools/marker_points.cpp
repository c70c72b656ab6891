/*
 * Locates the coded markers of one view in 3-D and matches two views by code. The image gives each
 * marker's code and sub-pixel centre, and a copy of the point map gives the 3-D centre at that
 * pixel. The results are keyed by code, which is what lets pair_by_code line up two views.
 */
#include "tools/marker_points.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/last_error.h"
#include "core/number_text.h"
#include "tools/image_markers.h"
#include "vision/marker_centres.h"

namespace qobemu::vision {

bool marker_points(const char* operation, const char* which, PointMapObject& point_map,
                   ImageObject& image, const QOB::CodedCircleMarkerType& type,
                   std::map<int, MarkerPoint>* points) {
    std::vector<MarkerDetection> found;
    if (!detect_in_image(operation, image, type, &found)) return false;
    PointMapCopy copy;
    if (!copy_of(operation, point_map, &copy)) return false;
    QOB::Size image_size;
    {
        // The lock covers just the read of the size and is released before a message is built.
        std::lock_guard<std::mutex> lock(image.mutex);
        image_size = image.size;
    }
    if (image_size.width != copy.size.width || image_size.height != copy.size.height) {
        return fail(kInvalidArgument, std::string(operation) + ": the " + which + " image is " +
                                          size_text(image_size) + " pixels but its point map " +
                                          size_text(copy.size) + "; they must match");
    }
    // Counting comes first so that each copy of a repeated code is dropped, not just the later
    // ones: codes 5, 7, 7 leave only 5.
    std::map<int, int> seen;
    for (const auto& marker : found) ++seen[marker.code];
    for (const auto& marker : found) {
        if (seen[marker.code] != 1) continue;
        MarkerPoint located;
        located.pixel = Eigen::Vector2d(marker.x, marker.y);
        // A marker without a 3-D centre is skipped and does not fail the view, so the result may
        // be empty although the call succeeds.
        if (marker_centre(copy.points.data(), copy.size.width, copy.size.height, marker.x, marker.y,
                          &located.point, &located.pixel_size)) {
            (*points)[marker.code] = located;
        }
    }
    return true;
}

MarkerPairs pair_by_code(const std::map<int, MarkerPoint>& first,
                         const std::map<int, MarkerPoint>& second) {
    MarkerPairs pairs;
    // The map iterates in ascending code order, and the four vectors grow together, so one index
    // means the same marker in each.
    for (const auto& [code, one] : first) {
        const auto other = second.find(code);
        if (other == second.end()) continue;
        pairs.codes.push_back(code);
        pairs.first.push_back(one.point);
        pairs.second.push_back(other->second.point);
        // The views' errors combine as a root of squares: pixel extents of 0.3 and 0.4 mm give 0.2
        // * 0.5 = 0.1 mm.
        pairs.floors.push_back(kCentrePixels *
                               std::hypot(one.pixel_size, other->second.pixel_size));
    }
    return pairs;
}

}  // namespace qobemu::vision
