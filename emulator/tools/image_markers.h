// Marker detection in a stored image (caller- or camera-owned).
#pragma once

#include <vector>

#include "store/store.h"
#include "QOB/QOB.h"
#include "vision/marker_detector.h"

namespace qobemu::vision {

// The SDK's marker type as the detector's family.
MarkerFamily family_of(const QOB::CodedCircleMarkerType& type);

// A copy of the image with its pixels in the order the detector reads them (grey, or B, G, R;
// *channels 1 or 3), taken under its lock so that a capture may overwrite the image meanwhile.
// False with the last error set as "<operation>: <reason>".
bool detector_copy(const char* operation, ImageObject& image, ImageCopy* copy, int* channels);

// Detects the markers of the type in a copy of the image, taken under its lock so that a capture
// may overwrite the image meanwhile. False with the last error set as "<operation>: <reason>".
bool detect_in_image(const char* operation, ImageObject& image,
                     const QOB::CodedCircleMarkerType& type, std::vector<MarkerDetection>* found);

}  // namespace qobemu::vision
