// The sixteen enumerations, each registered at its place in the module's order.
#include <initializer_list>
#include <utility>

#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

// Turns SDK enumerations into Python enum types. Each register function passes a table of names
// and SDK enumerators to bind_enum, which creates the type, adds the members and, unless told
// Export::No, copies them onto the module. The numbers come from the SDK's enumerators, so moving
// a table row changes the listing order but no value. Nothing is kept here between calls; the
// module's attributes are the shared state, and there a later export overwrites an earlier one of
// the same name.
enum class Export { Yes, No };

// Members in table order; an exported enumeration then sets each member as a module attribute,
// replacing an attribute of the same name.
template <class E>
void bind_enum(py::module_& m, const char* name,
               std::initializer_list<std::pair<const char*, E>> members,
               Export exported = Export::Yes) {
    // Raises if the module already has an attribute called `name` or if E is already bound, so
    // each register function can run only once per module. Without the py::arithmetic tag the
    // members get no ordering or bit operators, and binding the type adds no implicit conversion
    // from a plain int.
    py::enum_<E> e(m, name);
    // A name repeated within one table raises here. Two names with the same number are both
    // accepted, but printing either member then shows the name listed first.
    for (const auto& member : members) e.value(member.first, member.second);
    // Has to follow the loop, since it copies only the members added so far. They stay reachable
    // through the type as well, which is how a member overwritten on the module can still be
    // found.
    if (exported == Export::Yes) e.export_values();
}

}  // namespace

void registerCameraID(py::module_& m) {
    // E is spelled out because the compiler cannot deduce it from nested braces. Should an index
    // name and a side name share a number, the index name is the one printed, being listed
    // earlier.
    bind_enum<QOB::CameraID>(m, "CameraID",
                             {{"CameraID_NONE", QOB::CameraID_NONE},
                              {"CameraID_0", QOB::CameraID_0},
                              {"CameraID_1", QOB::CameraID_1},
                              {"CameraID_2", QOB::CameraID_2},
                              {"CameraID_Left", QOB::CameraID_Left},
                              {"CameraID_Right", QOB::CameraID_Right},
                              {"CameraID_Both", QOB::CameraID_Both}});
}

void registerPortType(py::module_& m) {
    bind_enum<QOB::PortType>(m, "PortType",
                             {{"PortType_NONE", QOB::PortType_NONE},
                              {"PortType_USB", QOB::PortType_USB},
                              {"PortType_GIGE", QOB::PortType_GIGE}});
}

void registerCameraTempSelector(py::module_& m) {
    bind_enum<QOB::CameraTempSelector>(
        m, "CameraTempSelector",
        {{"CameraTempSelector_Camera", QOB::CameraTempSelector_Camera},
         {"CameraTempSelector_CoreBoard", QOB::CameraTempSelector_CoreBoard},
         {"CameraTempSelector_FpgaCore", QOB::CameraTempSelector_FpgaCore},
         {"CameraTempSelector_Framegrabberboard", QOB::CameraTempSelector_Framegrabberboard},
         {"CameraTempSelector_Sensor", QOB::CameraTempSelector_Sensor},
         {"CameraTempSelector_SensorBoard", QOB::CameraTempSelector_SensorBoard}});
}

void registerProjectorColor(py::module_& m) {
    bind_enum<QOB::ProjectorColor>(m, "ProjectorColor",
                                   {{"ProjectorColor_None", QOB::ProjectorColor_None},
                                    {"ProjectorColor_Red", QOB::ProjectorColor_Red},
                                    {"ProjectorColor_Green", QOB::ProjectorColor_Green},
                                    {"ProjectorColor_Blue", QOB::ProjectorColor_Blue},
                                    {"ProjectorColor_White", QOB::ProjectorColor_White}});
}

void registerBalanceSelector(py::module_& m) {
    bind_enum<QOB::BalanceSelector>(m, "BalanceSelector",
                                    {{"BalanceSelector_None", QOB::BalanceSelector_None},
                                     {"BalanceSelector_Red", QOB::BalanceSelector_Red},
                                     {"BalanceSelector_Green", QOB::BalanceSelector_Green},
                                     {"BalanceSelector_Blue", QOB::BalanceSelector_Blue}});
}

void registerNetworkType(py::module_& m) {
    // Device.GetNetworkConfig starts from NetworkType_DHCP, so that member is also what Python
    // sees if the SDK writes no type.
    bind_enum<QOB::NetworkType>(m, "NetworkType",
                                {{"NetworkType_DHCP", QOB::NetworkType_DHCP},
                                 {"NetworkType_STATIC", QOB::NetworkType_STATIC}});
}

void registerNetworkDevice(py::module_& m) {
    bind_enum<QOB::NetworkDevice>(m, "NetworkDevice",
                                  {{"NetworkDevice_LightMachine", QOB::NetworkDevice_LightMachine},
                                   {"NetworkDevice_LeftCamera", QOB::NetworkDevice_LeftCamera},
                                   {"NetworkDevice_RightCamera", QOB::NetworkDevice_RightCamera}});
}

void registerX1CustomTransformCoordinate(py::module_& m) {
    using C = QOB::X1::CustomTransformOptions;
    // CoordinateSelect is nested in X1's options and is a different C++ type from X2's enumeration
    // of the same name, so each needs its own binding and its own Python name.
    bind_enum<C::CoordinateSelect>(m, "X1CustomTransformCoordinate",
                                   {{"CoordinateSelect_Disabled", C::CoordinateSelect_Disabled},
                                    {"CoordinateSelect_Camera", C::CoordinateSelect_Camera},
                                    {"CoordinateSelect_CaliBoard", C::CoordinateSelect_CaliBoard}});
}

void registerX2CustomTransformCoordinate(py::module_& m) {
    using C = QOB::X2::CustomTransformOptions;
    // After this call X1's Disabled and CaliBoard members are reached through
    // X1CustomTransformCoordinate, while CoordinateSelect_Camera on the module is still X1's
    // because no name here matches it.
    bind_enum<C::CoordinateSelect>(
        m, "X2CustomTransformCoordinate",
        {{"CoordinateSelect_Disabled", C::CoordinateSelect_Disabled},
         {"CoordinateSelect_CameraLeft", C::CoordinateSelect_CameraLeft},
         {"CoordinateSelect_CameraRight", C::CoordinateSelect_CameraRight},
         {"CoordinateSelect_CaliBoard", C::CoordinateSelect_CaliBoard}});
}

void registerSystemListDeviceTypeEnum(py::module_& m) {
    using T = QOB::SystemListDeviceType;
    // The enumerators sit in an enclosing SDK type, hence T::Enum as the argument. Their names
    // carry no prefix, so the module gains plain attributes such as PyQOB.USB and PyQOB.All.
    bind_enum<T::Enum>(m, "SystemListDeviceTypeEnum",
                       {{"USB", T::USB}, {"GigE", T::GigE}, {"All", T::All}});
}

void registerPointMapUnitEnum(py::module_& m) {
    using U = QOB::PointMapUnit;
    bind_enum<U::Enum>(m, "PointMapUnitEnum", {{"Meter", U::Meter}, {"Millimeter", U::Millimeter}});
}

void registerImageTypeEnum(py::module_& m) {
    using T = QOB::ImageType;
    // "None" is a Python keyword, so this member cannot be written after a dot; Python code
    // reaches it with getattr(ImageTypeEnum, "None") or through __members__.
    bind_enum<T::Enum>(
        m, "ImageTypeEnum",
        {{"None", T::None}, {"Mono8", T::Mono8}, {"RGB8", T::RGB8}, {"BGR8", T::BGR8}});
}

void registerProtectiveCoverStatus(py::module_& m) {
    // Export::No keeps these names off the module:
    // PyQOB.ProtectiveCoverStatus.ProtectiveCoverStatus_Open works,
    // PyQOB.ProtectiveCoverStatus_Open does not.
    bind_enum<QOB::ProtectiveCoverStatus>(
        m, "ProtectiveCoverStatus",
        {{"ProtectiveCoverStatus_Unknown", QOB::ProtectiveCoverStatus_Unknown},
         {"ProtectiveCoverStatus_Closed", QOB::ProtectiveCoverStatus_Closed},
         {"ProtectiveCoverStatus_Closing", QOB::ProtectiveCoverStatus_Closing},
         {"ProtectiveCoverStatus_Open", QOB::ProtectiveCoverStatus_Open},
         {"ProtectiveCoverStatus_Opening", QOB::ProtectiveCoverStatus_Opening}},
        Export::No);
}

void registerPointMapTypeEnum(py::module_& m) {
    using T = QOB::PointMapType;
    // Once this has run, getattr(PyQOB, "None") yields the point map member, and the image one
    // remains only on ImageTypeEnum.
    bind_enum<T::Enum>(
        m, "PointMapTypeEnum",
        {{"None", T::None}, {"PointsOnly", T::PointsOnly}, {"PointsNormals", T::PointsNormals}});
}

void registerSmoothnessLevel(py::module_& m) {
    bind_enum<QOB::SmoothnessLevel>(m, "SmoothnessLevel",
                                    {{"SmoothnessLevel_Off", QOB::SmoothnessLevel_Off},
                                     {"SmoothnessLevel_Weak", QOB::SmoothnessLevel_Weak},
                                     {"SmoothnessLevel_Normal", QOB::SmoothnessLevel_Normal},
                                     {"SmoothnessLevel_Strong", QOB::SmoothnessLevel_Strong}});
}

void registerCaptureMode(py::module_& m) {
    bind_enum<QOB::CaptureMode>(
        m, "CaptureMode",
        {{"CaptureMode_Fast", QOB::CaptureMode_Fast},
         {"CaptureMode_Normal", QOB::CaptureMode_Normal},
         {"CaptureMode_Ultra", QOB::CaptureMode_Ultra},
         {"CaptureMode_Robust", QOB::CaptureMode_Robust},
         {"CaptureMode_AntiInterReflection", QOB::CaptureMode_AntiInterReflection},
         {"CaptureMode_SwingLineScan", QOB::CaptureMode_SwingLineScan},
         {"CaptureMode_FixedLineScan", QOB::CaptureMode_FixedLineScan}});
}

}  // namespace pyqob
