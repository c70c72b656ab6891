/*
 * Owns the one table of X1 camera objects and maps handles to them. Creation resolves the device,
 * checks its model and the camera id, then leaves the registration to add_camera; lookup and
 * destruction pass the same table to shared helpers. A refused creation returns a
 * default-constructed X1 after the error is recorded.
 */
#include "camera/x1_handles.h"

#include <string>

#include "camera/camera_table.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "camera/device_state.h"
#include "camera/x2_handles.h"

namespace qobemu {
namespace camera {
namespace {

// Built on first use, so no order among global initialisers matters.
HandleTable<X1Camera>& cameras() {
    static HandleTable<X1Camera> instance;
    return instance;
}

}  // namespace

QOB::X1 create_x1(const QOB::Device& handle, QOB::CameraID id) {
    const char* operation = "X1::Create";
    std::shared_ptr<devices::VirtualDevice> device = devices::find_device(handle, operation);
    if (!device) return QOB::X1();
    const devices::DeviceProfile& profile = device->profile();
    // The model is tested before the id, so a device that is not an X1 gets kUnsupported whatever
    // id was asked for.
    if (!profile.info().support_x1) {
        fail(kUnsupported, std::string(operation) + ": device " + profile.serial + " is an " +
                               devices::model_name(profile.model) + ", not an X1");
        return QOB::X1();
    }
    if (id != QOB::CameraID_0) {
        fail(kInvalidArgument, std::string(operation) + ": the device has no camera " +
                                   std::to_string(id) + " (an X1 has only CameraID_0)");
        return QOB::X1();
    }
    return add_camera<QOB::X1>(operation, cameras(), device);
}

bool destroy_x1(const QOB::X1& handle) { return destroy_camera("X1::Destroy", cameras(), handle); }

std::shared_ptr<X1Camera> find_x1(const QOB::X1& handle, const char* operation) {
    return find_camera(operation, cameras(), handle);
}

bool x1_is_live(const QOB::X1& handle) { return cameras().find(value_of(handle)) != nullptr; }

void reset_cameras() {
    cameras().clear();
    reset_x2_cameras();
    clear_device_states();
}

}  // namespace camera
}  // namespace qobemu
