/*
 * Keeps one DeviceState per device in a process-wide table and answers queries about a device's
 * last 3-D capture. last_truth and last_patterns go through scene_device, which resolves the
 * serial number, turns down replay devices and gets the state from state_of. The table's mutex
 * guards only the map and is released before a state's own mutex is taken.
 */
#include "camera/device_state.h"

#include <map>
#include <string>
#include <utility>

#include "core/errors.h"
#include "core/last_error.h"
#include "core/printable.h"

namespace qobemu {
namespace camera {
namespace {

struct Entry {
    // Weak, so that the table alone does not keep a device alive.
    std::weak_ptr<devices::VirtualDevice> device;
    std::shared_ptr<DeviceState> state;
};

struct States {
    std::mutex mutex;
    std::map<const devices::VirtualDevice*, Entry> entries;
};

States& states() {
    // Built on the first call; C++ runs this initialisation once even when threads race to it.
    static States instance;
    return instance;
}

std::string device_name(const char* serial) { return "device '" + printable(serial) + "'"; }

void no_capture(const char* serial, const char* operation) {
    fail(kInvalidState, std::string(operation) + ": " + device_name(serial) +
                            " has made no 3-D capture since its configuration");
}

}  // namespace

std::shared_ptr<DeviceState> state_of(const std::shared_ptr<devices::VirtualDevice>& device) {
    States& s = states();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.entries.find(device.get());
    // A device that has ended may have left its address to a new one: the weak pointer tells.
    if (it != s.entries.end() && it->second.device.lock() == device) return it->second.state;
    // A miss also sweeps out the entries of ended devices, so the table does not grow with every
    // new configuration.
    for (auto e = s.entries.begin(); e != s.entries.end();) {
        e = e->second.device.expired() ? s.entries.erase(e) : std::next(e);
    }
    Entry entry{device, std::make_shared<DeviceState>()};
    s.entries[device.get()] = entry;
    return entry.state;
}

std::shared_ptr<DeviceState> scene_device(const char* serial, const char* operation,
                                          const char* lacks,
                                          std::shared_ptr<devices::VirtualDevice>* device) {
    const std::string prefix = std::string(operation) + ": ";
    if (serial == nullptr) {
        fail(kInvalidArgument, prefix + "no serial number given");
        return nullptr;
    }
    std::shared_ptr<devices::VirtualDevice> found = devices::configured_device(serial);
    if (!found) {
        fail(kNotFound, prefix + "no device with serial number '" + printable(serial) + "'");
        return nullptr;
    }
    if (found->profile().recording) {
        fail(kUnsupported, prefix + device_name(serial) + " replays a recording and " + lacks);
        return nullptr;
    }
    if (device) *device = found;
    return state_of(found);
}

std::shared_ptr<const Truth> last_truth(const char* serial, const char* operation) {
    const std::shared_ptr<DeviceState> state =
        scene_device(serial, operation, "has no scene truth", nullptr);
    if (!state) return nullptr;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->truth) no_capture(serial, operation);
    // The shared pointer is copied under the lock, so the caller's truth stays valid when a later
    // capture replaces it. Without a capture it is null and the error is already set.
    return state->truth;
}

std::shared_ptr<const PatternCapture> last_patterns(const char* serial, const char* operation) {
    std::shared_ptr<devices::VirtualDevice> device;
    const std::shared_ptr<DeviceState> state =
        scene_device(serial, operation, "projects no patterns", &device);
    if (!state) return nullptr;
    // Checked before the state is read, so a device that records no patterns gets this reason
    // rather than no_capture's.
    if (device->profile().fidelity != devices::Fidelity::kPatterns) {
        fail(kUnsupported, std::string(operation) + ": " + device_name(serial) +
                               " captures under the analytic fidelity, which records no pattern "
                               "images (device key \"fidelity\": \"patterns\")");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->patterns) no_capture(serial, operation);
    return state->patterns;
}

void clear_device_states() {
    States& s = states();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Whoever still holds a state keeps it alive, but the next state_of makes a fresh one even for
    // the same device.
    s.entries.clear();
}

}  // namespace camera
}  // namespace qobemu
