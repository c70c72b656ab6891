// The Device handle: validity, description, device information, network settings.
#include <cstdio>
#include <cstring>

#include "core/call.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "registry/registry.h"
#include "QOB/QOB.h"

using namespace qobemu;

namespace {
// Each network text buffer of GetNetworkConfig holds 16 bytes, enough for "255.255.255.255".
constexpr std::size_t kNetworkTextBytes = 16;
}  // namespace

// Takes the handle by value, so the caller's own Device is not reset, unlike the camera classes'
// Destroy, which assigns an empty handle. IsValid tells whether a kept copy is still live.
void QOB::Device::Destroy(Device device) {
    Call call("Device::Destroy", Args().handle(value_of(device)));
    devices::destroy_handle(device);
}

// Keeps the last error, so a caller can test a handle and still read why an earlier call failed.
bool QOB::Device::IsValid() const {
    Call call("Device::IsValid", Call::kKeepsError);
    return call.result(devices::is_live(*this));
}

void QOB::Device::Print() const {
    Call call("Device::Print");
    auto device = devices::find_device(*this, "Device::Print");
    // There is no return value to signal failure; a dead handle prints nothing and can be noticed
    // only through the last error.
    if (!device) return;
    const std::string text = device->describe();
    // Writing by length sends the text as it is, with no format characters interpreted.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);  // reaches a pipe or file before any output of the caller's own
}

bool QOB::Device::GetDeviceInfo(DeviceInfo* info) const {
    Call call("Device::GetDeviceInfo", Args().pointer(info));
    // Checked before the handle, so a null record is reported as a bad argument even on a dead
    // device.
    if (info == nullptr)
        return call.result(fail(kInvalidArgument, "Device::GetDeviceInfo: no record given"));
    auto device = devices::find_device(*this, "Device::GetDeviceInfo");
    if (!device) return call.result(false);
    if (call.writes_outputs()) {
        *info = device->profile().info();
        // An injected text replaces only the name. It has to follow the copy of the whole record,
        // which would otherwise overwrite it; the other fields keep the profile's values.
        if (call.text()) call.copy_text(*call.text(), info->name, sizeof info->name);
    }
    return call.result(true);
}

int QOB::Device::SetNetworkConfig(NetworkDevice which, NetworkType type, const char* address,
                                  const char* mask, const char* gateway) {
    Call call("Device::SetNetworkConfig",
              Args().integer(which).integer(type).text(address).text(mask).text(gateway));
    auto device = devices::find_device(*this, "Device::SetNetworkConfig");
    if (!device) return call.result(error_code());
    // The address texts are passed on unchecked by this function, so judging them, nulls included,
    // is left to set, whose code is returned.
    return call.result(
        device->network().set("Device::SetNetworkConfig", which, type, address, mask, gateway));
}

int QOB::Device::GetNetworkConfig(NetworkDevice which, NetworkType* type, char* address, char* mask,
                                  char* gateway, int* prefix_length) const {
    Call call(
        "Device::GetNetworkConfig",
        Args().integer(which).pointer(type).pointer(address).pointer(mask).pointer(gateway).pointer(
            prefix_length));
    // All five out-pointers are required, even if the caller wants only one value, because the
    // block below writes each without a further test.
    if (!type || !address || !mask || !gateway || !prefix_length) {
        set_error(kInvalidArgument, "Device::GetNetworkConfig: an out-value is null");
        return call.result(static_cast<int>(kInvalidArgument));
    }
    auto device = devices::find_device(*this, "Device::GetNetworkConfig");
    if (!device) return call.result(error_code());
    // Filled locally first, so a failed get leaves the caller's buffers as they were.
    devices::NetworkInterface settings;
    const int code = device->network().get("Device::GetNetworkConfig", which, &settings);
    if (code == kOk && call.writes_outputs()) {
        *type = settings.type;
        // The two arrays run in parallel: index 0 is the address, 1 the mask and 2 the gateway, so
        // their order must match.
        char* texts[] = {address, mask, gateway};
        const std::string* values[] = {&settings.address, &settings.mask, &settings.gateway};
        for (int i = 0; i < 3; ++i) {
            // One injected text goes into all three buffers; without it each gets its own setting.
            // The caller must provide 16 bytes per buffer, since a char pointer tells nothing
            // about its size.
            call.copy_text(call.text().value_or(*values[i]), texts[i], kNetworkTextBytes);
        }
        *prefix_length = settings.prefix_length;
    }
    return call.result(code);
}
