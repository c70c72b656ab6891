#include "x1_handles.h"

#include <string>

#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "device_state.h"
#include "x2_handles.h"

namespace qobemu {
namespace camera {
namespace {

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
    std::shared_ptr<DeviceState> state = state_of(device);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->has_camera) {
            fail(kInvalidState, std::string(operation) + ": device " + profile.serial +
                                    " already has a camera object; destroy it first");
            return QOB::X1();
        }
        state->has_camera = true;  // taken before the slow allocation, so two Creates cannot race
    }
    std::shared_ptr<X1Camera> camera = X1Camera::make(device, state);
    if (!camera) {
        const std::string why = error_message();
        const int code = error_code();
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->has_camera = false;
        }
        fail(code, std::string(operation) + ": cannot hold the capture results (" + why + ")");
        return QOB::X1();
    }
    return handle_from<QOB::X1>(cameras().add(std::move(camera)));
}

bool destroy_x1(const QOB::X1& handle) {
    std::shared_ptr<X1Camera> camera = cameras().remove(value_of(handle), true);
    if (!camera) return fail(kInvalidHandle, "X1::Destroy: the handle names no live camera");
    camera->end();
    return true;
}

std::shared_ptr<X1Camera> find_x1(const QOB::X1& handle, const char* operation) {
    std::shared_ptr<X1Camera> camera = cameras().find(value_of(handle));
    if (!camera) fail(kInvalidHandle, std::string(operation) + ": the handle names no live camera");
    return camera;
}

bool x1_is_live(const QOB::X1& handle) { return cameras().find(value_of(handle)) != nullptr; }

void reset_cameras() {
    cameras().clear();
    reset_x2_cameras();
    clear_device_states();
}

}  // namespace camera
}  // namespace qobemu
