#include "camera/device_state.h"

#include <map>
#include <utility>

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

void clear_device_states() {
    States& s = states();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.entries.clear();
}

}  // namespace camera
}  // namespace qobemu
