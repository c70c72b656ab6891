// The registration functions of every subsystem, called in the module's one fixed order.
#pragma once

#include <pybind11/pybind11.h>

namespace pyqob {

namespace py = pybind11;

// Module frame
void registerGetVersion(py::module_& m);
void registerGetLastError(py::module_& m);
void registerGetLastErrorMessage(py::module_& m);

// Geometry records
void registerSize(py::module_& m);
void registerROI(py::module_& m);
void registerROIRange(py::module_& m);

// Enumerations
void registerCameraID(py::module_& m);
void registerPortType(py::module_& m);
void registerCameraTempSelector(py::module_& m);
void registerProjectorColor(py::module_& m);
void registerBalanceSelector(py::module_& m);
void registerNetworkType(py::module_& m);
void registerNetworkDevice(py::module_& m);
void registerX1CustomTransformCoordinate(py::module_& m);
void registerX2CustomTransformCoordinate(py::module_& m);
void registerSystemListDeviceTypeEnum(py::module_& m);
// registerPointMap uses PointMapUnit::Millimeter as the default unit of Save and SaveWithImage.
// pybind11 converts a default value while the def call runs, so this enum has to be registered
// before that class.
void registerPointMapUnitEnum(py::module_& m);
void registerImageTypeEnum(py::module_& m);
void registerProtectiveCoverStatus(py::module_& m);
void registerPointMapTypeEnum(py::module_& m);
void registerSmoothnessLevel(py::module_& m);
void registerCaptureMode(py::module_& m);

// System and devices
void registerDeviceInfo(py::module_& m);
void registerDevice(py::module_& m);
void registerSystemListDeviceTypeToString(py::module_& m);
void registerSystemListDevices(py::module_& m);
void registerSystemInit(py::module_& m);
void registerSystemIsInited(py::module_& m);
void registerSystemShutdown(py::module_& m);
void registerSystemFindDevice(py::module_& m);

// Image and map data
void registerImageTypeToString(py::module_& m);
void registerImageTypeGetPixelSize(py::module_& m);
// The create and destroy functions can precede the Image class because pybind11 looks up argument
// and return types at each call. The only default value among them is a plain bool, which needs no
// registered type.
void registerImageCreate(py::module_& m);
void registerImageDestroy(py::module_& m);
void registerImage(py::module_& m);
void registerDepthMap(py::module_& m);
void registerConfidenceMap(py::module_& m);
void registerCorrespondMap(py::module_& m);
void registerPointMapTypeToString(py::module_& m);
void registerPointMapCreate(py::module_& m);
void registerPointMapDestroy(py::module_& m);
void registerPointMap(py::module_& m);
// May follow registerPointMap although GetNormalDataPtr returns this record: the type is looked up
// when a result is converted, not when the method is bound. It must be registered before the first
// such call.
void registerNormalData(py::module_& m);

// Cameras
void registerX1CaptureOptions(py::module_& m);
void registerX1CustomTransformOptions(py::module_& m);
// Binding Create converts CameraID_0, and binding Capture2D converts a default capture options
// record, into Python objects on the spot. The CameraID enum and the X1 options class must
// therefore be registered earlier, or registration throws.
void registerX1(py::module_& m);
void registerX2CaptureOptions(py::module_& m);
void registerX2CustomTransformOptions(py::module_& m);
// Capture2D holds a default options record here too, so the X2 options class comes first. No
// CameraID default is involved: its camera argument is always given by the caller.
void registerX2(py::module_& m);

// Calibration and measurement tools
void registerCompensator(py::module_& m);
void registerExternalCameraExtrinsicMatrix(py::module_& m);
void registerExternalCameraPointMap(py::module_& m);
void registerCodedCircleMarkerType(py::module_& m);
void registerCodedCircleMarker(py::module_& m);
void registerDetectMarkersInImage(py::module_& m);
void registerDetectMarkersInArray(py::module_& m);
void registerTwoCameraTransform(py::module_& m);
void registerTransformPointCloud(py::module_& m);
void registerTestAccuracy(py::module_& m);
void registerTestAccuracyWithCamera(py::module_& m);

}  // namespace pyqob
