// The live X1 camera objects and their handles.
//
// One camera object per device at a time: Create on a device that has one fails (-6) until it is
// destroyed. Create fails with the device lookup's own error for a dead device handle or an
// uninitialised system, -5 for a device that is not an X1 and -1 for a camera the device lacks
// (an X1 has only CameraID_0). Destroy ends the camera and every result it owns; afterwards its
// handle, and the handles of those results, are invalid.
#pragma once

#include <memory>

#include "QOB/QOB.h"
#include "camera/x1_camera.h"

namespace qobemu {
namespace camera {

QOB::X1 create_x1(const QOB::Device& device, QOB::CameraID camera);
// False with the error set when the handle names no live camera.
bool destroy_x1(const QOB::X1& camera);
// The camera a handle names, or null with the error "<operation>: the handle names no live
// camera".
std::shared_ptr<X1Camera> find_x1(const QOB::X1& camera, const char* operation);
bool x1_is_live(const QOB::X1& camera);

// Every camera, X1 and X2, gone and every device's state forgotten (emulator reset).
void reset_cameras();

}  // namespace camera
}  // namespace qobemu
