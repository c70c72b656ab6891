// Device: the SDK's device handle, with its information record and network settings.
#include <cstring>
#include <tuple>

#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

constexpr std::size_t kNetworkTextBytes = 16;

// The bytes before the first NUL, or all of them: no text decoding.
py::bytes buffer_bytes(const char (&buffer)[kNetworkTextBytes]) {
    return py::bytes(buffer, strnlen(buffer, kNetworkTextBytes));
}

std::tuple<bool, QOB::DeviceInfo> get_device_info(const QOB::Device& device) {
    QOB::DeviceInfo info;
    std::memset(&info, 0,
                sizeof info);  // a defined record, padding included, if the SDK writes none
    const bool ok = device.GetDeviceInfo(&info);
    return {ok, info};
}

bool set_network_config(QOB::Device& device, QOB::NetworkDevice which, QOB::NetworkType type,
                        const char* address, const char* mask, const char* gateway) {
    return device.SetNetworkConfig(which, type, address, mask, gateway) == 0;
}

// Not a status tuple: the SDK's own result of this call is not reported.
std::tuple<QOB::NetworkType, py::bytes, py::bytes, py::bytes, int> get_network_config(
    const QOB::Device& device, QOB::NetworkDevice which) {
    QOB::NetworkType type = QOB::NetworkType_DHCP;
    char address[kNetworkTextBytes] = {};
    char mask[kNetworkTextBytes] = {};
    char gateway[kNetworkTextBytes] = {};
    int number = 0;
    {
        // Released by hand: the bytes objects below need the GIL back.
        py::gil_scoped_release released;
        device.GetNetworkConfig(which, &type, address, mask, gateway, &number);
    }
    return {type, buffer_bytes(address), buffer_bytes(mask), buffer_bytes(gateway), number};
}

}  // namespace

void registerDevice(py::module_& m) {
    // No constructor: handles come only from SystemListDevices and SystemFindDevice.
    py::class_<QOB::Device>(m, "Device")
        .def_static("Destroy", &QOB::Device::Destroy, release_gil())
        .def("IsValid", method(&QOB::Device::IsValid), release_gil())
        .def("Print", method(&QOB::Device::Print), release_gil())
        .def("GetDeviceInfo", &get_device_info, release_gil())
        .def("SetNetworkConfig", &set_network_config, release_gil())
        .def("GetNetworkConfig", &get_network_config);
}

}  // namespace pyqob
