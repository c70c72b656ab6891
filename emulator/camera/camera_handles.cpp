/*
 * Maps handles to live camera objects and lets each device have one of them at a time. Creation
 * finds the device, checks its model, claims it through has_camera in the device state, and only
 * then builds the camera and adds it to its model's table. Lookups hand out shared pointers, so a
 * camera destroyed during a call stays in memory until that call lets go of it. Each camera class
 * has a table of its own.
 */
#include "camera/camera_handles.h"

#include <mutex>
#include <string>

#include "camera/device_state.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "registry/registry.h"

namespace qobemu {
namespace camera {
namespace {

// One table per camera class, made on first use; the language makes that initialisation
// thread-safe.
template <class Camera>
HandleTable<Camera>& cameras() {
    static HandleTable<Camera> instance;
    return instance;
}

// The device a Create names when the model runs on it; null with the error set.
template <class Camera>
std::shared_ptr<devices::VirtualDevice> device_for(const char* operation,
                                                   const QOB::Device& handle) {
    std::shared_ptr<devices::VirtualDevice> device = devices::find_device(handle, operation);
    // Two cases leave here: no device, with the error already set by the lookup, and a device of
    // the right model.
    if (!device || Camera::runs_on(device->profile())) return device;
    const devices::DeviceProfile& profile = device->profile();
    fail(kUnsupported, std::string(operation) + ": device " + profile.serial + " is an " +
                           devices::model_name(profile.model) + ", not an " + Camera::kName);
    return nullptr;
}

// Claims the device for a new camera, makes it and puts it into the table. The all-zero handle,
// with the last error set, when the device already has a camera object or the camera's results
// cannot be allocated (the device is then free again).
template <class Camera>
typename Camera::Handle add_camera(const char* operation,
                                   const std::shared_ptr<devices::VirtualDevice>& device) {
    using Handle = typename Camera::Handle;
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
    // Built with the device lock released, since allocating may take long; has_camera already
    // keeps other Creates out.
    auto camera = std::make_shared<Camera>(device, state);
    if (!camera->allocate()) {
        // Copied first, because the fail() below replaces the last error with the longer message
        // while keeping the code.
        const std::string why = error_message();
        const int code = error_code();
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->has_camera = false;
        }
        fail(code, std::string(operation) + ": cannot hold the capture results (" + why + ")");
        return Handle();
    }
    return handle_from<Handle>(cameras<Camera>().add(std::move(camera)));
}

}  // namespace

// The device is looked up before the id is judged, so a dead device handle is reported even when
// the id is wrong too.
QOB::X1 create_x1(const QOB::Device& handle, QOB::CameraID id) {
    const char* operation = "X1::Create";
    std::shared_ptr<devices::VirtualDevice> device = device_for<X1Camera>(operation, handle);
    if (!device) return QOB::X1();
    if (id != QOB::CameraID_0) {
        fail(kInvalidArgument, std::string(operation) + ": the device has no camera " +
                                   std::to_string(id) + " (an X1 has only CameraID_0)");
        return QOB::X1();
    }
    return add_camera<X1Camera>(operation, device);
}

// A null device means device_for() has already set the error, so the empty handle is returned
// without another one.
QOB::X2 create_x2(const QOB::Device& handle) {
    const char* operation = "X2::Create";
    std::shared_ptr<devices::VirtualDevice> device = device_for<X2Camera>(operation, handle);
    return device ? add_camera<X2Camera>(operation, device) : QOB::X2();
}

// Taking the camera out of the table comes first: of two Destroy calls on one handle only one gets
// the object, and no new call can find it while end() runs.
template <class Handle>
bool destroy_camera(const Handle& handle) {
    using Camera = typename CameraOf<Handle>::type;
    std::shared_ptr<Camera> camera = cameras<Camera>().remove(value_of(handle), true);
    if (!camera) {
        return fail(kInvalidHandle,
                    std::string(Camera::kName) + "::Destroy: the handle names no live camera");
    }
    camera->end();
    return true;
}

// Holding the returned pointer keeps the object alive, but does not stop a Destroy from ending it
// in the meantime.
template <class Handle>
std::shared_ptr<typename CameraOf<Handle>::type> find_camera(const Handle& handle,
                                                             const char* operation) {
    auto camera = cameras<typename CameraOf<Handle>::type>().find(value_of(handle));
    if (!camera) fail(kInvalidHandle, std::string(operation) + ": the handle names no live camera");
    return camera;
}

// Asks the table directly instead of find_camera(), so a dead handle gives false without an error
// being set here.
template <class Handle>
bool is_live(const Handle& handle) {
    return cameras<typename CameraOf<Handle>::type>().find(value_of(handle)) != nullptr;
}

// The template bodies are in this source file only, so each handle class needs its three
// instantiations here, or callers elsewhere fail to link.
template bool destroy_camera(const QOB::X1&);
template bool destroy_camera(const QOB::X2&);
template std::shared_ptr<X1Camera> find_camera(const QOB::X1&, const char*);
template std::shared_ptr<X2Camera> find_camera(const QOB::X2&, const char*);
template bool is_live(const QOB::X1&);
template bool is_live(const QOB::X2&);

// Both tables are emptied before the device states, so no handle still finds a camera whose device
// state has been forgotten.
void reset_cameras() {
    cameras<X1Camera>().clear();
    cameras<X2Camera>().clear();
    clear_device_states();
}

}  // namespace camera
}  // namespace qobemu
