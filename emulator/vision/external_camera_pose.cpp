/*
 * Answers a request for an external camera's pose with kNotImplemented as the last error, and
 * writes neither output.
 */
#include <string>

#include "core/errors.h"
#include "core/last_error.h"
#include "vision/external_camera.h"

namespace qobemu::vision {

bool external_camera_pose(const char* operation, const ExternalView (&)[3], const ExternalCamera&,
                          Eigen::Matrix4d*, double*) {
    return fail(kNotImplemented, std::string(operation) + ": not offered by the emulator yet");
}

}  // namespace qobemu::vision
