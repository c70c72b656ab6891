// The 3-D centre of a detected marker, read from the point map organised on the image's pixels.
#pragma once

#include <Eigen/Core>

namespace qobemu::vision {

// Half the side of the square window of pixels around a marker's centre whose points locate it:
// 9 x 9 pixels, inside the marker (its code ring reaches out 3 disc radii) for any marker of the
// sizes the detector finds.
constexpr int kCentreWindowHalf = 4;
// The fewest valid points (after outliers are dropped) a window must keep for a marker to count.
constexpr int kCentreMinPoints = 20;

// The point of the surface seen at the sub-pixel image position (x, y) (pixel centres at integer
// coordinates) of a width x height point map (3 doubles per pixel, row by row, NaN where invalid).
//
// A single pixel would carry its full noise and be off by up to half a pixel, so the window's
// valid points are used: a plane is fitted to them with outliers (points farther than 3 robust
// deviations) dropped, the (u, v) -> XYZ mapping is fitted by a quadratic in (u - x, v - y) over
// the kept points, and its value at (x, y) is moved onto the plane. The quadratic follows the
// perspective of a tilted surface closely over a few pixels, and nothing here needs the camera's
// intrinsics or assumes that the point map's frame is the camera's. False when fewer than
// kCentreMinPoints valid points remain.
// *pixel_size, when given, receives the surface's extent of one pixel there (mm): the larger of
// the mapping's steps along u and v.
bool marker_centre(const double* points, int width, int height, double x, double y,
                   Eigen::Vector3d* centre, double* pixel_size = nullptr);

}  // namespace qobemu::vision
