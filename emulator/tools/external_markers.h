// The coded circle markers in an external camera's view, given as one grey byte per pixel.
#pragma once

#include <map>

#include <Eigen/Core>

#include "tools/external_camera.h"

namespace qobemu::vision {

// The markers of the default family found in width x height bytes (row by row), by code, at the
// sub-pixel image of their centres; a code seen more than once is ambiguous and left out. A
// binary mask of 0 and 1 is read as 0 and 255, so the print's edges keep their contrast.
// False with the last error set as "<operation>: <reason>".
bool external_markers(const char* operation, const unsigned char* view,
                      const ExternalCamera& camera, std::map<int, Eigen::Vector2d>* markers);

}  // namespace qobemu::vision
