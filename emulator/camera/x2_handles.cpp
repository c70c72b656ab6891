/*
 * Keeps the live X2 cameras in one process-wide handle table. Creation first resolves the device
 * handle, then checks the profile for X2 support and at least two cameras, and only then registers
 * a camera; lookup, destruction and reset work on that same table.
 */
#include "camera/x2_handles.h"

#include <string>

#include "camera/camera_table.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "camera/device_state.h"

namespace qobemu {
namespace camera {
namespace {

HandleTable<X2Camera>& cameras() {
    static HandleTable<X2Camera> instance;
    return instance;
}

}  // namespace

QOB::X2 create_x2(const QOB::Device& handle) {
    const char* operation = "X2::Create";
    std::shared_ptr<devices::VirtualDevice> device = devices::find_device(handle, operation);
    if (!device) return QOB::X2();
    const devices::DeviceProfile& profile = device->profile();
    if (!profile.info().support_x2 || profile.cameras.size() < 2) {
        fail(kUnsupported, std::string(operation) + ": device " + profile.serial + " is an " +
                               devices::model_name(profile.model) + ", not an X2");
        return QOB::X2();
    }
    return add_camera<QOB::X2>(operation, cameras(), device);
}

bool destroy_x2(const QOB::X2& handle) { return destroy_camera("X2::Destroy", cameras(), handle); }

std::shared_ptr<X2Camera> find_x2(const QOB::X2& handle, const char* operation) {
    return find_camera(operation, cameras(), handle);
}

// Asks the table directly instead of going through find_camera, so a stale or zero handle gives
// plain false and leaves the thread's last error as it was.
bool x2_is_live(const QOB::X2& handle) { return cameras().find(value_of(handle)) != nullptr; }

void reset_x2_cameras() { cameras().clear(); }

}  // namespace camera
}  // namespace qobemu
