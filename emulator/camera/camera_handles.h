// The live X1 and X2 camera objects and their handles.
//
// One camera object per device at a time: Create on a device that has one fails (-6) until it is
// destroyed. Create fails with the device lookup's own error for a dead device handle or an
// uninitialised system, -5 for a device of another model and -1 for a camera the device lacks
// (an X1 has only CameraID_0). Destroy ends the camera and every result it owns; afterwards its
// handle, and the handles of those results, are invalid.
#pragma once

#include <memory>

#include "QOB/QOB.h"
#include "camera/x1_camera.h"
#include "camera/x2_camera.h"

namespace qobemu {
namespace camera {

// The camera class of a handle class.
template <class Handle>
struct CameraOf;
template <>
struct CameraOf<QOB::X1> {
    using type = X1Camera;
};
template <>
struct CameraOf<QOB::X2> {
    using type = X2Camera;
};

QOB::X1 create_x1(const QOB::Device& device, QOB::CameraID camera);
QOB::X2 create_x2(const QOB::Device& device);

// False with the error set when the handle names no live camera.
template <class Handle>
bool destroy_camera(const Handle& camera);
// The camera a handle names, or null with the error "<operation>: the handle names no live
// camera".
template <class Handle>
std::shared_ptr<typename CameraOf<Handle>::type> find_camera(const Handle& camera,
                                                             const char* operation);
template <class Handle>
bool is_live(const Handle& camera);

// Every camera, X1 and X2, gone and every device's state forgotten (emulator reset).
void reset_cameras();

}  // namespace camera
}  // namespace qobemu
