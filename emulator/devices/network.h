// Network settings of a virtual device: one interface for the projector and one per camera.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "devices/device_profile.h"
#include "QOB/QOB.h"

namespace qobemu {
namespace devices {

struct NetworkInterface {
    QOB::NetworkType type = QOB::NetworkType_DHCP;
    // Dotted IPv4 texts of a static configuration; empty under DHCP.
    std::string address;
    std::string mask;
    std::string gateway;
    int prefix_length = 0;  // the mask's prefix, 0 under DHCP
};

// Reads a dotted IPv4 text: four decimal parts 0 to 255 without leading zeros, nothing else.
bool parse_ipv4(const char* text, std::uint32_t* out);

class NetworkSettings {
public:
    explicit NetworkSettings(Model model) : model_(model) {}

    // 0, or a negative code with the thread's last error set ("<operation>: <reason>"); a
    // refused setting changes nothing.
    int set(const char* operation, QOB::NetworkDevice which, QOB::NetworkType type,
            const char* address, const char* mask, const char* gateway);
    int get(const char* operation, QOB::NetworkDevice which, NetworkInterface* out) const;

    // One summary line per interface, for Device::Print.
    std::string summary() const;

private:
    int check_interface(const char* operation, QOB::NetworkDevice which) const;

    const Model model_;
    mutable std::mutex mutex_;
    NetworkInterface interfaces_[3];  // indexed by NetworkDevice
};

}  // namespace devices
}  // namespace qobemu
