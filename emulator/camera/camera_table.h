// What the X1 and X2 handle tables share: one camera object per device, made after the model's
// own checks, found and destroyed by handle.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "camera/device_state.h"
#include "registry/registry.h"

namespace qobemu {
namespace camera {

// Claims the device for a new camera, makes it and puts it into the table. The all-zero handle,
// with the last error set, when the device already has a camera object or the camera's results
// cannot be allocated (the device is then free again).
template <class Handle, class Camera>
Handle add_camera(const char* operation, HandleTable<Camera>& table,
                  const std::shared_ptr<devices::VirtualDevice>& device) {
    const std::string& serial = device->profile().serial;
    std::shared_ptr<DeviceState> state = state_of(device);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->has_camera) {
            fail(kInvalidState, std::string(operation) + ": device " + serial +
                                    " already has a camera object; destroy it first");
            return Handle();
        }
        state->has_camera = true;  // taken before the slow allocation, so two Creates cannot race
    }
    std::shared_ptr<Camera> camera = Camera::make(device, state);
    if (!camera) {
        const std::string why = error_message();
        const int code = error_code();
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->has_camera = false;
        }
        fail(code, std::string(operation) + ": cannot hold the capture results (" + why + ")");
        return Handle();
    }
    return handle_from<Handle>(table.add(std::move(camera)));
}

// Ends the camera a handle names and every result it owns; false with the error set when the
// handle names no live camera.
template <class Camera, class Handle>
bool destroy_camera(const char* operation, HandleTable<Camera>& table, const Handle& handle) {
    std::shared_ptr<Camera> camera = table.remove(value_of(handle), true);
    if (!camera) {
        return fail(kInvalidHandle, std::string(operation) + ": the handle names no live camera");
    }
    camera->end();
    return true;
}

// The camera a handle names, or null with the error "<operation>: the handle names no live
// camera".
template <class Camera, class Handle>
std::shared_ptr<Camera> find_camera(const char* operation, HandleTable<Camera>& table,
                                    const Handle& handle) {
    std::shared_ptr<Camera> camera = table.find(value_of(handle));
    if (!camera) fail(kInvalidHandle, std::string(operation) + ": the handle names no live camera");
    return camera;
}

}  // namespace camera
}  // namespace qobemu
