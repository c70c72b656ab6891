// System life cycle, discovery, Device handles and the module-level queries.
#include <cstring>
#include <string>

#include "driver.h"

namespace stress {
namespace {

// Shutting down disconnects every camera until the next SystemInit: now and then.
const int kShutdownOdds = 12;

// Mixes well-formed addresses with malformed text: too few parts, a part above 255, plain letters
// and parts padded with zeros. The padded one has 15 characters, the longest that fits a 16-byte
// buffer with its terminator. network draws address, mask and gateway from this one list, so a
// mask may turn up as an address.
const char* const kAddresses[] = {"192.168.1.10",   "10.0.0.1",  "255.255.255.0", "",
                                  "1.2.3",          "300.1.1.1", "abc",           "0.0.0.0",
                                  "192.168.001.010"};

// May run while the system is already up or while another thread shuts it down, so neither result
// is checked.
void init(Worker& w) {
    w.doing("SystemInit");
    QOB::SystemInit();
    w.doing("SystemIsInited");
    QOB::SystemIsInited();
}

void shutdown(Worker& w) {
    // A second draw on top of the action's own selection, so most selections of this action return
    // without touching the system.
    if (!w.one_in(kShutdownOdds)) return;
    w.doing("SystemShutdown");
    QOB::SystemShutdown();
}

void list_devices(Worker& w) {
    QOB::Device found[16];
    // Starts at zero so that a call given a null count pointer leaves nothing for the loop below
    // to read.
    unsigned long count = 0;
    // Never above 16, the length of found; 0 is a legal draw and asks for no devices at all.
    const unsigned long capacity = static_cast<unsigned long>(w.uniform(0, 16));
    // All appears twice to make it more likely than either single kind; 9 tries a value outside
    // the enum.
    const QOB::SystemListDeviceType::Enum filters[] = {
        QOB::SystemListDeviceType::USB, QOB::SystemListDeviceType::GigE,
        QOB::SystemListDeviceType::All, QOB::SystemListDeviceType::All,
        static_cast<QOB::SystemListDeviceType::Enum>(9)};
    w.doing("SystemListDevices");
    const int code = QOB::SystemListDevices(w.chance(3) ? nullptr : found, capacity,
                                            w.chance(3) ? nullptr : &count, w.one_of(filters));
    if (code != 0) return;
    // An injected count may exceed what was written: never read past the capacity.
    const unsigned long written = count < capacity ? count : capacity;
    // With a count of 20 and a capacity of 5, only the first five entries are stored.
    for (unsigned long i = 0; i < written; ++i) w.shared.devices.put(value_of(found[i]));
}

void find_device(Worker& w) {
    // The range runs past kDevices, so some serials may match no device. The string must outlive
    // the call below, because text points into its buffer.
    std::string name = serial(w.uniform(0, kDevices + 1));
    const char* text = name.c_str();
    if (w.chance(5)) text = nullptr;
    // The bytes 0xff and 0xfe cannot occur in valid UTF-8. This draw comes second, so it replaces
    // a null chosen just before.
    if (w.chance(5)) text = "\xff\xfe not UTF-8";
    w.doing("SystemFindDevice");
    QOB::Device device = QOB::SystemFindDevice(text);
    w.shared.devices.put(value_of(device));
}

void device_queries(Worker& w) {
    QOB::Device device = w.pick<QOB::Device>(w.shared.devices);
    w.doing("Device::IsValid");
    device.IsValid();
    QOB::DeviceInfo info;
    // Cleared first, so the structure holds no indeterminate bytes if the call fills only part of
    // it or fails.
    std::memset(&info, 0, sizeof info);
    w.doing("Device::GetDeviceInfo");
    device.GetDeviceInfo(w.chance(3) ? nullptr : &info);
    if (w.chance(2)) {
        w.doing("Device::Print");
        device.Print();
    }
}

void network(Worker& w) {
    QOB::Device device = w.pick<QOB::Device>(w.shared.devices);
    const auto which = static_cast<QOB::NetworkDevice>(w.uniform(0, 3));
    if (w.chance(50)) {
        const auto type = static_cast<QOB::NetworkType>(w.uniform(0, 2));
        w.doing("Device::SetNetworkConfig");
        device.SetNetworkConfig(which, type, w.chance(5) ? nullptr : w.one_of(kAddresses),
                                w.one_of(kAddresses), w.one_of(kAddresses));
    } else {
        QOB::NetworkType type = QOB::NetworkType_DHCP;
        // Sixteen bytes hold a full dotted address: four groups of three digits, three dots and
        // the terminator.
        char address[16], mask[16], gateway[16];
        int prefix = 0;
        w.doing("Device::GetNetworkConfig");
        device.GetNetworkConfig(which, &type, address, mask, w.chance(3) ? nullptr : gateway,
                                &prefix);
    }
}

// Destroy runs on either path. When nothing can be taken, a value is picked without removal, so
// the call may meet a handle that has already been destroyed.
void destroy_device(Worker& w) {
    QOB::HandleValue value;
    const bool taken = w.shared.devices.take(w.rng, &value);
    if (!taken) value = w.pick_value(w.shared.devices);
    w.doing("Device::Destroy");
    QOB::Device::Destroy(as<QOB::Device>(value));
    w.shared.devices.retire(value);
}

void queries(Worker& w) {
    w.doing("GetVersion");
    const char* version = QOB::GetVersion();
    // A null is a possible answer here, and strlen must not be given one.
    if (version != nullptr) (void)std::strlen(version);
    w.doing("GetLastError");
    QOB::GetLastError();
    w.doing("GetLastErrorMessage");
    const char* message = QOB::GetLastErrorMessage();
    if (message != nullptr) (void)std::strlen(message);
    // Reaches 4, one beyond the ordinary range that create_image draws from, so the name and pixel
    // size are also asked for an unusual value.
    const auto type = static_cast<QOB::ImageType::Enum>(w.uniform(0, 4));
    w.doing("ImageType::ToString");
    QOB::ImageType::ToString(type);
    w.doing("ImageType::GetPixelSize");
    QOB::ImageType::GetPixelSize(type);
    w.doing("PointMapType::ToString");
    QOB::PointMapType::ToString(static_cast<QOB::PointMapType::Enum>(w.uniform(0, 3)));
    w.doing("SystemListDeviceType::ToString");
    QOB::SystemListDeviceType::ToString(
        static_cast<QOB::SystemListDeviceType::Enum>(w.uniform(0, 4)));
}

}  // namespace

// Appends this file's rows after those already in the vector. The order of rows sets no order of
// calls: each function copes with a system that is not initialised and with stale devices.
void add_system_actions(std::vector<Action>* actions) {
    actions->insert(actions->end(), {
                                        {"init", 30, init},
                                        {"shutdown", 1, shutdown},
                                        {"list devices", 30, list_devices},
                                        {"find device", 20, find_device},
                                        {"device queries", 20, device_queries},
                                        {"network", 10, network},
                                        {"destroy device", 4, destroy_device},
                                        {"queries", 15, queries},
                                    });
}

}  // namespace stress
