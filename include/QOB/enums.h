// The SDK's enumerations. Every one is a 4-byte unsigned value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export.h"

namespace QOB {

// The values are bits, with Left and Right as second names for 0 and 1. Both is 1 | 2 = 3 and does
// not include CameraID_2. As the names share values, a switch cannot list both CameraID_0 and
// CameraID_Left.
enum CameraID : std::uint32_t {
    CameraID_NONE = 0,
    CameraID_0 = 1,
    CameraID_1 = 2,
    CameraID_2 = 4,
    CameraID_Left = 1,
    CameraID_Right = 2,
    CameraID_Both = 3,
};

enum PortType : std::uint32_t {
    PortType_NONE = 0,
    PortType_USB = 1,
    PortType_GIGE = 2,
};

enum CameraTempSelector : std::uint32_t {
    CameraTempSelector_Camera = 0,
    CameraTempSelector_CoreBoard = 1,
    CameraTempSelector_FpgaCore = 2,
    CameraTempSelector_Framegrabberboard = 3,
    CameraTempSelector_Sensor = 4,
    CameraTempSelector_SensorBoard = 5,
};

// One bit per colour, unlike BalanceSelector, which counts upwards: blue is 4 here but 3 there, so
// the two must not be cast into each other.
enum ProjectorColor : std::uint32_t {
    ProjectorColor_None = 0,
    ProjectorColor_Red = 1,
    ProjectorColor_Green = 2,
    ProjectorColor_Blue = 4,
    ProjectorColor_White = 8,
};

enum BalanceSelector : std::uint32_t {
    BalanceSelector_None = 0,
    BalanceSelector_Red = 1,
    BalanceSelector_Green = 2,
    BalanceSelector_Blue = 3,
};

enum NetworkType : std::uint32_t {
    NetworkType_DHCP = 0,
    NetworkType_STATIC = 1,
};

enum NetworkDevice : std::uint32_t {
    NetworkDevice_LightMachine = 0,
    NetworkDevice_LeftCamera = 1,
    NetworkDevice_RightCamera = 2,
};

enum ProtectiveCoverStatus : std::uint32_t {
    ProtectiveCoverStatus_Unknown = 0,
    ProtectiveCoverStatus_Closed = 1,
    ProtectiveCoverStatus_Closing = 2,
    ProtectiveCoverStatus_Open = 3,
    ProtectiveCoverStatus_Opening = 4,
};

enum SmoothnessLevel : std::uint32_t {
    SmoothnessLevel_Off = 0,
    SmoothnessLevel_Weak = 1,
    SmoothnessLevel_Normal = 2,
    SmoothnessLevel_Strong = 3,
};

// Separate bits with no name for 0, so a zeroed field is none of these modes. Combining two with |
// yields an integer that needs a cast back: Fast | Ultra is 5.
enum CaptureMode : std::uint32_t {
    CaptureMode_Fast = 1,
    CaptureMode_Normal = 2,
    CaptureMode_Ultra = 4,
    CaptureMode_Robust = 8,
    CaptureMode_AntiInterReflection = 16,
    CaptureMode_SwingLineScan = 32,
    CaptureMode_FixedLineScan = 64,
};

// Wrapping the enumeration in a struct scopes its short names, which lets ImageType and
// PointMapType each have a None. All is USB | GigE = 3, and the bits agree with PortType.
struct QOB_API SystemListDeviceType {
    enum Enum : std::uint32_t {
        USB = 1,
        GigE = 2,
        All = 3,
    };
    static const char* ToString(Enum type);
};

// Meter is 0, so a zeroed unit means metres, not millimetres.
struct QOB_API PointMapUnit {
    enum Enum : std::uint32_t {
        Meter = 0,
        Millimeter = 1,
    };
};

struct QOB_API ImageType {
    enum Enum : std::uint32_t {
        None = 0,
        Mono8 = 1,
        RGB8 = 2,
        BGR8 = 3,
    };
    static const char* ToString(Enum type);
    static std::size_t GetPixelSize(Enum type);
};

struct QOB_API PointMapType {
    enum Enum : std::uint32_t {
        None = 0,
        PointsOnly = 1,
        PointsNormals = 2,
    };
    static const char* ToString(Enum type);
};

// The fixed underlying type gives the 4 bytes; dropping it would leave the size to the compiler.
static_assert(sizeof(CameraID) == 4 && alignof(CameraID) == 4, "enumeration layout");
static_assert(sizeof(CaptureMode) == 4 && sizeof(ImageType::Enum) == 4, "enumeration layout");

}  // namespace QOB
