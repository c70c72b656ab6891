// Marker detection in a stored image (caller- or camera-owned).
#pragma once

#include <vector>

#include "data/store.h"
#include "sdk/QOB.h"
#include "vision/marker_detector.h"

namespace qobemu::vision {

// The SDK's marker type as the detector's family.
MarkerFamily family_of(const QOB::CodedCircleMarkerType& type);

// Detects the markers of the type in a copy of the image, taken under its lock so that a capture
// may overwrite the image meanwhile. False with the last error set as "<operation>: <reason>".
bool detect_in_image(const char* operation, ImageObject& image,
                     const QOB::CodedCircleMarkerType& type, std::vector<MarkerDetection>* found);

}  // namespace qobemu::vision
