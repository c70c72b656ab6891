// Devices, their information record and the system functions that find them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "enums.h"
#include "export.h"
#include "handle.h"

namespace QOB {

// A plain record filled by Device::GetDeviceInfo. Its size and offsets are part of the binary
// interface, so fields cannot be reordered, resized or inserted without breaking the assertions
// below.
struct DeviceInfo {
    char name[32];
    char sn[32];
    // The spelling belongs to the interface, and the offset assertion below names it too.
    char factroydate[32];
    char port[32];
    PortType type;
    CameraID cameraid;
    std::int32_t boardmodel;
    bool support_x2;
    // ProjectorColor values are separate bits, so this field can hold a combination; compare with
    // a mask, not with equality. support_capture_mode can do the same with CaptureMode.
    ProjectorColor support_color;
    std::int32_t workingdist_near_mm;
    std::int32_t workingdist_far_mm;
    // These 128 bytes span offsets 156 to 283 and keep the fields after them in place.
    char reserved[128];
    CaptureMode support_capture_mode;
    bool support_x1;
    bool support_protective_cover;
};

// The two closing bools end at offset 290, and the alignment of 4 rounds the record up to 292. The
// three bytes after support_x2 are padding as well.
static_assert(sizeof(DeviceInfo) == 292 && alignof(DeviceInfo) == 4, "DeviceInfo layout");
static_assert(offsetof(DeviceInfo, name) == 0, "DeviceInfo.name");
static_assert(offsetof(DeviceInfo, sn) == 32, "DeviceInfo.sn");
static_assert(offsetof(DeviceInfo, factroydate) == 64, "DeviceInfo.factroydate");
static_assert(offsetof(DeviceInfo, port) == 96, "DeviceInfo.port");
static_assert(offsetof(DeviceInfo, type) == 128, "DeviceInfo.type");
static_assert(offsetof(DeviceInfo, cameraid) == 132, "DeviceInfo.cameraid");
static_assert(offsetof(DeviceInfo, boardmodel) == 136, "DeviceInfo.boardmodel");
static_assert(offsetof(DeviceInfo, support_x2) == 140, "DeviceInfo.support_x2");
static_assert(offsetof(DeviceInfo, support_color) == 144, "DeviceInfo.support_color");
static_assert(offsetof(DeviceInfo, workingdist_near_mm) == 148, "DeviceInfo.workingdist_near_mm");
static_assert(offsetof(DeviceInfo, workingdist_far_mm) == 152, "DeviceInfo.workingdist_far_mm");
static_assert(offsetof(DeviceInfo, reserved) == 156, "DeviceInfo.reserved");
static_assert(offsetof(DeviceInfo, support_capture_mode) == 284, "DeviceInfo.support_capture_mode");
static_assert(offsetof(DeviceInfo, support_x1) == 288, "DeviceInfo.support_x1");
static_assert(offsetof(DeviceInfo, support_protective_cover) == 289,
              "DeviceInfo.support_protective_cover");

class QOB_API Device {
public:
    // Takes a copy of the handle, so the caller's Device is left unchanged and still holds the old
    // words.
    static void Destroy(Device device);
    bool IsValid() const;
    void Print() const;
    bool GetDeviceInfo(DeviceInfo* info) const;
    int SetNetworkConfig(NetworkDevice device, NetworkType type, const char* address,
                         const char* mask, const char* gateway);
    // The text results go into the caller's buffers, and no buffer lengths are passed, so the
    // caller must provide the room.
    int GetNetworkConfig(NetworkDevice device, NetworkType* type, char* address, char* mask,
                         char* gateway, int* prefix_length) const;

private:
    HandleValue handle_;
};

static_assert(sizeof(Device) == 8 && alignof(Device) == 4, "Device layout");

QOB_API bool SystemInit();
QOB_API bool SystemIsInited();
QOB_API void SystemShutdown();
// The array's room and the number of devices are separate parameters. unsigned long is 8 bytes on
// 64-bit Linux, so count must not point to an int.
QOB_API int SystemListDevices(Device* devices, unsigned long capacity, unsigned long* count,
                              SystemListDeviceType::Enum filter);
QOB_API Device SystemFindDevice(const char* serial_number);

QOB_API const char* GetVersion();
QOB_API std::int32_t GetLastError();
QOB_API const char* GetLastErrorMessage();

}  // namespace QOB
