// Measuring one candidate marker: its white disc's edge, its centre, its code.
#pragma once

#include <Eigen/Core>

#include "vision/grey_image.h"
#include "markers/marker_family.h"

namespace qobemu::vision {

// A bright blob that may be a marker's white disc, as its moments show it: the map of the unit
// circle onto the blob's ellipse, p = centre + axes * (cos t, sin t).
struct DiscCandidate {
    Eigen::Vector2d centre;
    Eigen::Matrix2d axes;
};

struct MeasuredMarker {
    Eigen::Vector2d centre;  // the image of the marker's centre
    int code = 0;
    double disc_radius = 0;  // the white disc's smaller semi-axis, pixels
};

// Measures the marker around the candidate; false when it is no marker of the family (no dark
// gap around the disc, no readable ring, a code that is not valid) or cannot be measured.
// noise is the image's pixel noise (standard deviation, grey levels); two_level tells an image of
// only two grey values (a binary mask of the print), whose edges lie on pixel boundaries.
bool measure_marker(const GreyImage& image, const MarkerFamily& family,
                    const DiscCandidate& candidate, double noise, bool two_level,
                    MeasuredMarker* marker);

}  // namespace qobemu::vision
