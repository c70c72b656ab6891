// Detection of coded circle markers in an image.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "markers/marker_family.h"

namespace qobemu::vision {

struct MarkerDetection {
    // The image of the marker's centre, pixel centres at integer coordinates.
    double x = 0;
    double y = 0;
    int code = 0;
};

// Finds the markers of the family in an image of width x height pixels of 1 (grey) or 3 (B, G,
// R) bytes, rows row_stride_bytes apart; reads no byte past the last pixel of the last row. Each
// marker is reported once, with the image of its centre (corrected for perspective) and its
// code, ordered by the centres' y, then x. Only markers whose ring lies inside the image are
// found. False, with the reason in *why (phrased to follow
// "<operation>: "), for an unusable family or image (more than 2^28 pixels, or so much
// pixel-fine detail that labelling it would take hundreds of megabytes) or when memory runs out;
// an image without markers is no failure.
bool detect_markers(const unsigned char* pixels, int width, int height, int channels,
                    std::size_t row_stride_bytes, const MarkerFamily& family,
                    std::vector<MarkerDetection>* markers, std::string* why);

}  // namespace qobemu::vision
