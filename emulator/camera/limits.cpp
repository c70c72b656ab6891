#include "camera/limits.h"

namespace qobemu {
namespace camera {

CameraLimits limits_for(const devices::DeviceProfile& profile) {
    CameraLimits limits;
    // Gigabit Ethernet carries about 125 MB/s; USB 3 leaves about 400 MB/s for the images.
    if (profile.port_type == QOB::PortType_GIGE) limits.bandwidth_mb_s = {1.0f, 125.0f};
    return limits;
}

}  // namespace camera
}  // namespace qobemu
