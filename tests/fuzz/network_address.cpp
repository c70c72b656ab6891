// The network configuration texts of Device::SetNetworkConfig: the input is split at its first
// two NUL bytes into address, mask and gateway, and set as a DHCP and as a static configuration
// of each interface.
#include <cstdint>
#include <string>

#include "devices/network.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string parts[3];
    int part = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part < 2) {
            ++part;
        } else {
            parts[part] += static_cast<char>(data[i]);
        }
    }
    std::uint32_t value = 0;
    for (const std::string& text : parts) qobemu::devices::parse_ipv4(text.c_str(), &value);

    const char* operation = "Device::SetNetworkConfig";
    qobemu::devices::NetworkSettings settings(qobemu::devices::Model::X2);
    for (auto which : {QOB::NetworkDevice_LightMachine, QOB::NetworkDevice_LeftCamera,
                       QOB::NetworkDevice_RightCamera}) {
        // Under DHCP given texts are checked too.
        if (settings.set(operation, which, QOB::NetworkType_DHCP, parts[0].c_str(),
                         parts[1].c_str(), parts[2].c_str()) != 0) {
            fuzz::require_refusal(operation);
        }
        const int code = settings.set(operation, which, QOB::NetworkType_STATIC, parts[0].c_str(),
                                      parts[1].c_str(), parts[2].c_str());
        if (code != 0) {
            fuzz::require(code < 0, "a network setting refused with a positive code");
            fuzz::require_refusal(operation);
            continue;
        }
        qobemu::devices::NetworkInterface read;
        // The texts end at a NUL, as C strings do.
        fuzz::require(settings.get(operation, which, &read) == 0 &&
                          read.address == parts[0].c_str() && read.mask == parts[1].c_str() &&
                          read.gateway == parts[2].c_str(),
                      "a static network setting that reads back otherwise");
    }
    return 0;
}
