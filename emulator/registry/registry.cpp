#include "registry/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "devices/config.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "render/geometry.h"
#include "replay/replay_recording.h"

namespace qobemu {
namespace devices {
namespace {

constexpr const char* kConfigVariable = "QOB_EMULATOR_CONFIG";

using DevicePtr = std::shared_ptr<VirtualDevice>;

std::vector<DevicePtr> make_devices(std::vector<DeviceProfile> profiles) {
    std::vector<DevicePtr> out;
    out.reserve(profiles.size());
    for (DeviceProfile& profile : profiles)
        out.push_back(std::make_shared<VirtualDevice>(std::move(profile)));
    return out;
}

// Everything the system functions share. One mutex: every operation on it is short.
struct Registry {
    std::mutex mutex;
    bool initialised = false;
    std::vector<DevicePtr> devices = make_devices(default_devices());
    // A fresh table after a reset, so handle values start over as in a new process.
    std::unique_ptr<HandleTable<VirtualDevice>> handles =
        std::make_unique<HandleTable<VirtualDevice>>();
    std::unordered_map<const VirtualDevice*, QOB::HandleValue> live;  // device -> its handle

    void end_handles() {
        handles->clear();
        live.clear();
    }

    void replace(std::vector<DevicePtr> replacement) {
        end_handles();
        set_devices(std::move(replacement));
    }

    // The only writers of `devices` and `initialised`, so that every device's connected flag
    // follows them. New devices bring new scenes: the geometries kept from tracing the old ones
    // can no longer match, and would hold their scenes (and meshes) in memory.
    void set_devices(std::vector<DevicePtr> next) {
        for (const DevicePtr& device : devices) device->set_connected(false);
        devices = std::move(next);
        for (const DevicePtr& device : devices) device->set_connected(initialised);
        camera::forget_traced();
    }
    void set_initialised(bool value) {
        initialised = value;
        for (const DevicePtr& device : devices) device->set_connected(value);
    }

    // The device's live handle, made on first use.
    QOB::HandleValue handle_of(const DevicePtr& device) {
        auto it = live.find(device.get());
        if (it == live.end()) it = live.emplace(device.get(), handles->add(device)).first;
        return it->second;
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

bool fail_not_initialised(const char* operation) {
    return fail(kNotInitialized, std::string(operation) + ": the system is not initialised");
}

// Reads and checks the configuration file; on failure *why names the file (and the field).
bool load_file(const std::string& path, std::vector<DeviceProfile>* profiles, int* code,
               std::string* why) {
    const std::string where = "configuration file '" + printable(path) + "'";
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (file) text << file.rdbuf();
    if (!file || file.bad()) {
        *code = kIoError;
        *why = where + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    std::string reason;
    // Mesh files named in the file's scenes lie beside it.
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    if (!parse_configuration(text.str(), profiles, &reason, directory) ||
        !load_recordings(profiles, &reason)) {
        *code = kBadFormat;
        *why = where + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<VirtualDevice> find_device(const QOB::Device& device, const char* operation) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.initialised) {
        fail_not_initialised(operation);
        return nullptr;
    }
    DevicePtr found = r.handles->find(value_of(device));
    if (!found) fail(kInvalidHandle, std::string(operation) + ": the handle names no live device");
    return found;
}

bool is_live(const QOB::Device& device) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.initialised && r.handles->find(value_of(device)) != nullptr;
}

bool is_connected(const VirtualDevice& device) { return device.connected(); }

bool system_init() {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.initialised) return true;  // a second SystemInit keeps the devices and their handles
    }
    // The file (and any recording it names) is read without the lock, which every device call
    // takes: replay recordings can be large.
    const char* path = std::getenv(kConfigVariable);
    std::vector<DevicePtr> replacement;
    const bool configured = path != nullptr && path[0] != '\0';
    if (configured) {
        std::vector<DeviceProfile> profiles;
        int code = 0;
        std::string why;
        if (!load_file(path, &profiles, &code, &why)) return fail(code, "SystemInit: " + why);
        replacement = make_devices(std::move(profiles));
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.initialised) return true;  // another thread's SystemInit came first
    if (configured) r.replace(std::move(replacement));
    r.set_initialised(true);
    return true;
}

bool system_is_inited() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.initialised;
}

void system_shutdown() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.set_initialised(false);
    r.end_handles();
}

int list_devices(QOB::SystemListDeviceType::Enum filter, std::vector<QOB::HandleValue>* out) {
    if (filter < QOB::SystemListDeviceType::USB || filter > QOB::SystemListDeviceType::All) {
        set_error(kInvalidArgument, "SystemListDevices: unknown device type filter " +
                                        std::to_string(static_cast<std::uint32_t>(filter)));
        return kInvalidArgument;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.initialised) {
        fail_not_initialised("SystemListDevices");
        return kNotInitialized;
    }
    // The filter's bits are those of the port types: USB = 1, GigE = 2, All = both.
    for (const DevicePtr& device : r.devices) {
        if ((device->profile().port_type & filter) != 0) out->push_back(r.handle_of(device));
    }
    return kOk;
}

bool find_by_serial(const char* serial, QOB::Device* out) {
    if (serial == nullptr)
        return fail(kInvalidArgument, "SystemFindDevice: no serial number given");
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.initialised) return fail_not_initialised("SystemFindDevice");
    for (const DevicePtr& device : r.devices) {
        if (device->profile().serial == serial) {
            *out = handle_from<QOB::Device>(r.handle_of(device));
            return true;
        }
    }
    return fail(kNotFound,
                std::string("SystemFindDevice: no device with serial number '") + serial + "'");
}

std::shared_ptr<VirtualDevice> configured_device(const std::string& serial) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const DevicePtr& device : r.devices) {
        if (device->profile().serial == serial) return device;
    }
    return nullptr;
}

bool destroy_handle(const QOB::Device& device) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.initialised) return fail_not_initialised("Device::Destroy");
    DevicePtr removed = r.handles->remove(value_of(device));
    if (!removed) return fail(kInvalidHandle, "Device::Destroy: the handle names no live device");
    r.live.erase(removed.get());
    return true;
}

int configure(const std::string& json, const char* operation) {
    std::vector<DeviceProfile> profiles;
    std::string why;
    if (!parse_configuration(json, &profiles, &why) || !load_recordings(&profiles, &why)) {
        set_error(kBadFormat, std::string(operation) + ": " + why);
        return kBadFormat;
    }
    std::vector<DevicePtr> replacement = make_devices(std::move(profiles));
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.replace(std::move(replacement));
    clear_error();
    return kOk;
}

void reset_devices() {
    std::vector<DevicePtr> defaults = make_devices(default_devices());
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.set_initialised(false);
    r.live.clear();
    r.handles = std::make_unique<HandleTable<VirtualDevice>>();
    r.set_devices(std::move(defaults));
}

}  // namespace devices
}  // namespace qobemu
