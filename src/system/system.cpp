// The system functions: start, stop, list and find devices.
#include <algorithm>
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

// Handles the SDK may write per listing; a larger reported count is padded with all-zero ones.
constexpr unsigned long kListCapacity = 16;

std::tuple<int, std::vector<QOB::Device>> list_devices(QOB::SystemListDeviceType::Enum filter) {
    QOB::Device buffer[kListCapacity] = {};
    unsigned long count = 0;
    const int result = QOB::SystemListDevices(buffer, kListCapacity, &count, filter);
    // A count the sequence cannot hold raises (length_error -> ValueError, bad_alloc ->
    // MemoryError) after the SDK call, with the GIL taken back by the guard.
    std::vector<QOB::Device> devices(count);
    std::copy_n(buffer, std::min(count, kListCapacity), devices.begin());
    return {result, std::move(devices)};
}

}  // namespace

void registerSystemListDeviceTypeToString(py::module_& m) {
    // A null text becomes None.
    m.def("SystemListDeviceTypeToString", &QOB::SystemListDeviceType::ToString, release_gil());
}

void registerSystemListDevices(py::module_& m) {
    m.def("SystemListDevices", &list_devices, release_gil());
}

void registerSystemInit(py::module_& m) {
    m.def("SystemInit", &QOB::SystemInit, "Initialize system.", release_gil());
}

void registerSystemIsInited(py::module_& m) {
    m.def("SystemIsInited", &QOB::SystemIsInited, "System Is Inited?", release_gil());
}

void registerSystemShutdown(py::module_& m) {
    m.def("SystemShutdown", &QOB::SystemShutdown, "Shut down the system.", release_gil());
}

void registerSystemFindDevice(py::module_& m) {
    // None reaches the SDK as a null pointer.
    m.def("SystemFindDevice", &QOB::SystemFindDevice, py::arg("serialNumber"),
          "Find the device with serial number.", release_gil());
}

}  // namespace pyqob
