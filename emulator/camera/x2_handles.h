// The live X2 camera objects and their handles: one camera object per device, as for the X1
// (x1_handles.h). Create fails with -5 on a device that is not an X2.
#pragma once

#include <memory>

#include "QOB/QOB.h"
#include "camera/x2_camera.h"

namespace qobemu {
namespace camera {

QOB::X2 create_x2(const QOB::Device& device);
bool destroy_x2(const QOB::X2& camera);
std::shared_ptr<X2Camera> find_x2(const QOB::X2& camera, const char* operation);
bool x2_is_live(const QOB::X2& camera);
void reset_x2_cameras();

}  // namespace camera
}  // namespace qobemu
