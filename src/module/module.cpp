// The module's entry point and its registration body: every item in the one fixed order.
//
// PYBIND11_MODULE gives the entry point PyInit_PyQOB its steps: the interpreter version check,
// the shared binding state, the module object, then this body, turning its errors into
// ImportError.
#include <pybind11/pybind11.h>

#include "common/registration.h"

// Fills the module object at import by running one registration function per item, in sequence,
// with `m` and pybind11's type registry as the state they share. pybind11 composes a function's
// signature text when the function is defined, so a type bound later would appear there under its
// C++ name. The order also settles which enumeration keeps a member name that two of them export,
// and which overload of a function is tried first. An exception in one step skips the rest and the
// import fails.
PYBIND11_MODULE(PyQOB, m) {
    using namespace pyqob;
    registerGetVersion(m);                     // 1
    registerGetLastError(m);                   // 2
    registerGetLastErrorMessage(m);            // 3
    registerSize(m);                           // 4
    registerROI(m);                            // 5
    registerROIRange(m);                       // 6
    registerCameraID(m);                       // 7
    registerPortType(m);                       // 8
    registerCameraTempSelector(m);             // 9
    registerProjectorColor(m);                 // 10
    registerBalanceSelector(m);                // 11
    registerNetworkType(m);                    // 12
    registerNetworkDevice(m);                  // 13
    registerX1CustomTransformCoordinate(m);    // 14
    // Exports two member names that step 14 has already set, CoordinateSelect_Disabled and
    // CoordinateSelect_CaliBoard; running second makes the module attributes X2's.
    registerX2CustomTransformCoordinate(m);    // 15
    // Comes before Device so that the signature of Device.GetDeviceInfo can name its result type.
    registerDeviceInfo(m);                     // 16
    registerDevice(m);                         // 17
    registerSystemListDeviceTypeEnum(m);       // 18
    registerPointMapUnitEnum(m);               // 19
    registerSystemListDeviceTypeToString(m);   // 20
    registerSystemListDevices(m);              // 21
    registerImageTypeEnum(m);                  // 22
    registerProtectiveCoverStatus(m);          // 23
    registerImageTypeToString(m);              // 24
    registerImageTypeGetPixelSize(m);          // 25
    registerImageCreate(m);                    // 26
    registerImageDestroy(m);                   // 27
    registerImage(m);                          // 28
    registerDepthMap(m);                       // 29
    registerConfidenceMap(m);                  // 30
    registerCorrespondMap(m);                  // 31
    // Must stay after step 22 to keep the module attribute "None" as it is: both enumerations
    // export that name and the later one wins.
    registerPointMapTypeEnum(m);               // 32
    registerPointMapTypeToString(m);           // 33
    registerPointMapCreate(m);                 // 34
    registerPointMapDestroy(m);                // 35
    registerPointMap(m);                       // 36
    registerNormalData(m);                     // 37
    registerSystemInit(m);                     // 38
    registerSystemIsInited(m);                 // 39
    registerSystemShutdown(m);                 // 40
    registerSystemFindDevice(m);               // 41
    registerX1CaptureOptions(m);               // 42
    registerX1CustomTransformOptions(m);       // 43
    registerSmoothnessLevel(m);                // 44
    registerCaptureMode(m);                    // 45
    registerX1(m);                             // 46
    registerX2CaptureOptions(m);               // 47
    registerX2CustomTransformOptions(m);       // 48
    registerX2(m);                             // 49
    registerCompensator(m);                    // 50
    registerExternalCameraExtrinsicMatrix(m);  // 51
    registerExternalCameraPointMap(m);         // 52
    registerCodedCircleMarkerType(m);          // 53
    registerCodedCircleMarker(m);              // 54
    // Steps 55 and 56 define the same Python name, so the second joins the first as an overload;
    // pybind11 tries the Image form before the array form.
    registerDetectMarkersInImage(m);           // 55
    registerDetectMarkersInArray(m);           // 56
    registerTwoCameraTransform(m);             // 57
    registerTransformPointCloud(m);            // 58
    registerTestAccuracy(m);                   // 59
    // Also an overload, of step 59: it takes seven arguments instead of five, so the argument
    // count alone tells the two apart.
    registerTestAccuracyWithCamera(m);         // 60
}
