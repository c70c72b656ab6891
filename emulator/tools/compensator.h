// Drift compensation with fixed markers: coded circle markers that stay put in the scene while
// the device moves (warms up, is knocked) tell how far it moved, and point maps are brought back
// into the frame the device had when the markers were first recorded.
#pragma once

#include <map>
#include <mutex>

#include <Eigen/Core>

#include "store/store.h"
#include "tools/marker_points.h"
#include "vision/rigid_fit.h"

namespace qobemu::vision {

class FixedMarkerCompensator {
public:
    // Detects the fixed markers (the default family: N = 12, ratios 2 and 3) in the image and
    // records their 3-D centres, read from the point map on the image's pixels, as the
    // reference. count is the number of markers expected: fewer found is a failure (and fewer
    // than 3 can never fix a motion). The number of markers recorded, or a negative code with
    // the last error set; a failure keeps the earlier reference. A new reference drops the
    // motion found against the old one.
    int initialize(const char* operation, PointMapObject& point_map, ImageObject& image, int count);

    // Finds the reference markers again, estimates the rigid motion that takes their present
    // centres back onto the reference (robustly: markers that moved on their own are left out)
    // and keeps it for apply(). *displacement: the RMS distance (mm) between the present and
    // the reference centres of the markers the motion was fitted to. False with the last error
    // set when there is no reference or too few markers are found again; the motion of the
    // last successful update then stays for apply().
    bool update(const char* operation, PointMapObject& point_map, ImageObject& image,
                double* displacement);

    // Moves the point map's valid points (and turns its normals) by the motion of the last
    // successful update, in place, into the reference frame. False with the last error set when
    // no update has succeeded since the reference was recorded.
    bool apply(const char* operation, PointMapObject& point_map);

private:
    std::mutex mutex_;  // one compensator may be used from several threads
    std::map<int, MarkerPoint> reference_;
    bool has_motion_ = false;
    geometry::Rigid motion_;  // present frame -> reference frame
};

}  // namespace qobemu::vision
