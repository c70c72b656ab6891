#include "x2_handles.h"

#include <string>

#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "device_state.h"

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
    std::shared_ptr<DeviceState> state = state_of(device);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->has_camera) {
            fail(kInvalidState, std::string(operation) + ": device " + profile.serial +
                                    " already has a camera object; destroy it first");
            return QOB::X2();
        }
        state->has_camera = true;
    }
    std::shared_ptr<X2Camera> camera = X2Camera::make(device, state);
    if (!camera) {
        const std::string why = error_message();
        const int code = error_code();
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->has_camera = false;
        }
        fail(code, std::string(operation) + ": cannot hold the capture results (" + why + ")");
        return QOB::X2();
    }
    return handle_from<QOB::X2>(cameras().add(std::move(camera)));
}

bool destroy_x2(const QOB::X2& handle) {
    std::shared_ptr<X2Camera> camera = cameras().remove(value_of(handle), true);
    if (!camera) return fail(kInvalidHandle, "X2::Destroy: the handle names no live camera");
    camera->end();
    return true;
}

std::shared_ptr<X2Camera> find_x2(const QOB::X2& handle, const char* operation) {
    std::shared_ptr<X2Camera> camera = cameras().find(value_of(handle));
    if (!camera) fail(kInvalidHandle, std::string(operation) + ": the handle names no live camera");
    return camera;
}

bool x2_is_live(const QOB::X2& handle) { return cameras().find(value_of(handle)) != nullptr; }

void reset_x2_cameras() { cameras().clear(); }

}  // namespace camera
}  // namespace qobemu
