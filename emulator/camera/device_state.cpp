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
    std::weak_ptr<devices::VirtualDevice> device;
    std::shared_ptr<DeviceState> state;
};

struct States {
    std::mutex mutex;
    std::map<const devices::VirtualDevice*, Entry> entries;
};

States& states() {
    static States instance;
    return instance;
}

}  // namespace

std::shared_ptr<DeviceState> state_of(const std::shared_ptr<devices::VirtualDevice>& device) {
    States& s = states();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.entries.find(device.get());
    // A device that has ended may have left its address to a new one: the weak pointer tells.
    if (it != s.entries.end() && it->second.device.lock() == device) return it->second.state;
    for (auto e = s.entries.begin(); e != s.entries.end();) {
        e = e->second.device.expired() ? s.entries.erase(e) : std::next(e);
    }
    Entry entry{device, std::make_shared<DeviceState>()};
    s.entries[device.get()] = entry;
    return entry.state;
}

std::shared_ptr<const Truth> last_truth(const char* serial, const char* operation) {
    const std::string prefix = std::string(operation) + ": ";
    if (serial == nullptr) {
        fail(kInvalidArgument, prefix + "no serial number given");
        return nullptr;
    }
    const std::string device_name = "device '" + printable(serial) + "'";
    const std::shared_ptr<devices::VirtualDevice> device = devices::configured_device(serial);
    if (!device) {
        fail(kNotFound, prefix + "no device with serial number '" + printable(serial) + "'");
        return nullptr;
    }
    if (device->profile().recording) {
        fail(kUnsupported, prefix + device_name + " replays a recording and has no scene truth");
        return nullptr;
    }
    const std::shared_ptr<DeviceState> state = state_of(device);
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->truth) {
        fail(kInvalidState,
             prefix + device_name + " has made no 3-D capture since its configuration");
        return nullptr;
    }
    return state->truth;
}

void clear_device_states() {
    States& s = states();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.entries.clear();
}

}  // namespace camera
}  // namespace qobemu
