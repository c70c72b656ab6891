/*
 * Answers a request for an external camera's point map with a null pointer, with kNotImplemented
 * and the operation's name in the last error.
 */
#include <string>

#include "core/errors.h"
#include "core/last_error.h"
#include "vision/external_camera.h"

namespace qobemu::vision {

std::shared_ptr<PointMapObject> external_point_map(const char* operation, PointMapObject&,
                                                   const ExternalCamera&, const Eigen::Matrix4d&) {
    fail(kNotImplemented, std::string(operation) + ": not offered by the emulator yet");
    return nullptr;
}

}  // namespace qobemu::vision
