// System life cycle and discovery.
#include <algorithm>
#include <vector>

#include "core/call.h"
#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "core/names.h"
#include "registry/registry.h"
#include "QOB/QOB.h"

using namespace qobemu;

// Puts the device registry behind the public system calls: start, query, shut down, list and find.
// Each one opens a Call and leaves the work to the registry, so the start state lives there and
// not here. Listing also checks the caller's pointers and limits what is written to them.
bool QOB::SystemInit() {
    Call call("SystemInit");
    return call.result(devices::system_init());
}

bool QOB::SystemIsInited() {
    Call call("SystemIsInited", Call::kKeepsError);
    return call.result(devices::system_is_inited());
}

void QOB::SystemShutdown() {
    Call call("SystemShutdown");
    devices::system_shutdown();
}

int QOB::SystemListDevices(Device* devices, unsigned long capacity, unsigned long* count,
                           SystemListDeviceType::Enum filter) {
    Call call("SystemListDevices",
              Args().pointer(devices).integer(capacity).pointer(count).integer(filter));
    // A null array is accepted with capacity 0, which lets a caller ask for the count alone and
    // then provide an array of that size.
    if (count == nullptr || (devices == nullptr && capacity > 0)) {
        set_error(kInvalidArgument, count == nullptr ? "SystemListDevices: no count given"
                                                     : "SystemListDevices: no device array given");
        return call.result(static_cast<int>(kInvalidArgument));
    }
    std::vector<HandleValue> found;
    const int code = devices::list_devices(filter, &found);
    if (call.writes_outputs()) {
        // Never past the capacity; the count tells how many there really are.
        const std::size_t written = std::min<std::size_t>(capacity, found.size());
        // With capacity 2 and 5 devices found, two handles are written and the count says 5. An
        // injected count changes only the number reported, not how many handles are written.
        for (std::size_t i = 0; i < written; ++i) assign_handle(devices[i], found[i]);
        *count = static_cast<unsigned long>(call.count().value_or(found.size()));
    }
    return call.result(code);
}

QOB::Device QOB::SystemFindDevice(const char* serial_number) {
    Call call("SystemFindDevice", Args().text(serial_number));
    // Keeps its default value unless find_by_serial fills it in, so a default Device is the answer
    // when nothing matches.
    Device found;
    devices::find_by_serial(serial_number, &found);
    return found;
}

const char* QOB::SystemListDeviceType::ToString(Enum type) {
    Call call("SystemListDeviceType::ToString", Args().integer(type));
    return call.result(name_of("SystemListDeviceType::ToString", "device type", type,
                               {{USB, "USB"}, {GigE, "GigE"}, {All, "All"}}));
}
