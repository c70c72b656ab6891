// The virtual devices, the system's life cycle and the Device handles handed out.
//
// Handles: while the system is initialised, every device has at most one live Device handle;
// listing and finding hand out that same handle until Device::Destroy ends it, after which the
// next listing or finding makes a fresh one. SystemShutdown, a new configuration and a reset end
// every handle.
//
// Internal API for other subsystems (cameras): find_device() gives the VirtualDevice behind a
// Device handle. Its profile never changes, and the shared pointer keeps it alive after the
// registry drops it, so a camera opened on it keeps working on what it was created with.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "devices/device_profile.h"
#include "devices/network.h"
#include "QOB/QOB.h"

namespace qobemu {
namespace devices {

class VirtualDevice {
public:
    explicit VirtualDevice(DeviceProfile profile)
        : profile_(std::move(profile)), network_(profile_.model) {}

    // Model, serial, per-camera resolution, working distances, capture modes, protective cover.
    const DeviceProfile& profile() const { return profile_; }
    NetworkSettings& network() { return network_; }
    const NetworkSettings& network() const { return network_; }
    // What Device::Print writes.
    std::string describe() const { return summary(profile_) + network_.summary(); }

    // Whether the system is initialised and the device belongs to the current configuration.
    // The registry sets it under its lock whenever either changes; cameras ask on every call, so
    // reading it takes no lock.
    bool connected() const { return connected_.load(std::memory_order_acquire); }
    void set_connected(bool connected) { connected_.store(connected, std::memory_order_release); }

private:
    const DeviceProfile profile_;
    NetworkSettings network_;
    std::atomic<bool> connected_{false};
};

// The device behind a live Device handle. On failure (system not initialised, a handle that
// names no live device) returns null with the last error set as "<operation>: <reason>".
std::shared_ptr<VirtualDevice> find_device(const QOB::Device& device, const char* operation);
// The same test without touching the last error (Device::IsValid).
bool is_live(const QOB::Device& device);
// Whether the system is initialised and the device belongs to the current configuration: what a
// camera made on it reports as physically connected.
bool is_connected(const VirtualDevice& device);

// System life cycle. system_init reads the file named by QOB_EMULATOR_CONFIG when the system
// is not yet initialised; on a bad file it fails and changes nothing.
bool system_init();
bool system_is_inited();
void system_shutdown();

// 0 with the handles of the devices that pass the filter, in configuration order; or a negative
// code with the last error set.
int list_devices(QOB::SystemListDeviceType::Enum filter, std::vector<QOB::HandleValue>* out);
// The handle of the device with that serial number, or false with the last error set.
bool find_by_serial(const char* serial, QOB::Device* out);
// The current configuration's device with that serial number, initialised or not; null when
// there is none (the emulator's control API asks by serial number).
std::shared_ptr<VirtualDevice> configured_device(const std::string& serial);
// Ends a handle; false with the last error set when it names no live device.
bool destroy_handle(const QOB::Device& device);

// Replaces the devices by a configuration (the emulator control API); 0, or a negative code
// with the last error set as "<operation>: <reason>". A refused configuration changes nothing.
int configure(const std::string& json, const char* operation);

// The start state: default devices, system not initialised, no handles.
void reset_devices();

}  // namespace devices
}  // namespace qobemu
