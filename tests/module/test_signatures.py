"""Generated signature lines, exactly as documented (typing's Tuple[...] and List[...])."""

import re

import pytest

import PyQOB
from support.signatures import first_signature, signature_matches

TEMPLATES = [
    (PyQOB.SystemListDevices, "({%}) -> Tuple[int, List[%]]"),
    (PyQOB.Device.GetDeviceInfo, "({%}) -> Tuple[bool, %]"),
    (PyQOB.Device.SetNetworkConfig, "({%}, {%}, {%}, {str}, {str}, {str}) -> bool"),
    (PyQOB.Device.GetNetworkConfig, "({%}, {%}) -> Tuple[%, bytes, bytes, bytes, int]"),
    (PyQOB.ImageTypeToString, "({%}) -> str"),
    (PyQOB.ImageTypeGetPixelSize, "({%}) -> int"),
    (PyQOB.ImageCreate, "({%}, {%}) -> %"),
    (PyQOB.ImageDestroy, "({%}, {bool}) -> None"),
    (PyQOB.Image.CreateFromFile, "({str}) -> %"),
    (PyQOB.Image.Destroy, "({%}) -> None"),
    (PyQOB.Image.IsValid, "({%}) -> bool"),
    (PyQOB.Image.GetSize, "({%}) -> %"),
    (PyQOB.Image.GetType, "({%}) -> %"),
    (PyQOB.Image.Clone, "({%}) -> %"),
    (PyQOB.Image.SaveImage, "({%}, {str}) -> bool"),
    (PyQOB.DepthMap.__init__, "({%}) -> None"),
    (PyQOB.DepthMap.IsValid, "({%}) -> bool"),
    (PyQOB.DepthMap.GetSize, "({%}) -> %"),
    (PyQOB.DepthMap.SaveDepthMap, "({%}, {str}, {bool}) -> bool"),
    (PyQOB.ConfidenceMap.__init__, "({%}) -> None"),
    (PyQOB.ConfidenceMap.IsValid, "({%}) -> bool"),
    (PyQOB.ConfidenceMap.GetSize, "({%}) -> %"),
    (PyQOB.CorrespondMap.__init__, "({%}) -> None"),
    (PyQOB.CorrespondMap.IsValid, "({%}) -> bool"),
    (PyQOB.CorrespondMap.GetSize, "({%}) -> %"),
    (PyQOB.PointMapTypeToString, "({%}) -> str"),
    (PyQOB.PointMapCreate, "({%}, {%}) -> %"),
    (PyQOB.PointMapDestroy, "({%}) -> None"),
    (PyQOB.PointMap.Destroy, "({%}) -> None"),
    (PyQOB.PointMap.CreateFromFile, "({str}, {%}, {%}) -> %"),
    (PyQOB.PointMap.IsValid, "({%}) -> bool"),
    (PyQOB.PointMap.GetSize, "({%}) -> %"),
    (PyQOB.PointMap.Clone, "({%}) -> %"),
    (PyQOB.PointMap.GetNormalDataPtr, "({%}) -> %"),
    (PyQOB.PointMap.Save, "({%}, {str}, {%}, {bool}) -> bool"),
    (PyQOB.PointMap.SaveWithImage, "({%}, {str}, {%}, {%}, {bool}) -> bool"),
    (PyQOB.X1_CaptureOptions.GetHDRExposureTimeContent, "({%}, {int}) -> int"),
    (PyQOB.X1_CaptureOptions.SetHDRExposureTimeContent, "({%}, {int}, {int}) -> bool"),
    (PyQOB.X1_CaptureOptions.GetHDRGainContent, "({%}, {int}) -> float"),
    (PyQOB.X1_CaptureOptions.SetHDRGainContent, "({%}, {int}, {float}) -> bool"),
    (PyQOB.X1_CaptureOptions.GetHDRScanTimesContent, "({%}, {int}) -> int"),
    (PyQOB.X1_CaptureOptions.SetHDRScanTimesContent, "({%}, {int}, {int}) -> bool"),
    (PyQOB.X1_CaptureOptions.GetHDRProjectorBrightnessContent, "({%}, {int}) -> int"),
    (PyQOB.X1_CaptureOptions.SetHDRProjectorBrightnessContent, "({%}, {int}, {int}) -> bool"),
    (PyQOB.X1_CustomTransformOptions.SetTransform,
     "({%}, {numpy.ndarray[numpy.float64]}) -> None"),
    (PyQOB.X1.__init__, "({%}) -> None"),
    (PyQOB.X1.Create, "({%}, {%}) -> %"),
    (PyQOB.X1.Destroy, "({%}) -> None"),
    (PyQOB.X1.Open, "({%}) -> bool"),
    (PyQOB.X1.Close, "({%}) -> None"),
    (PyQOB.X1.SetBandwidth, "({%}, {float}) -> bool"),
    (PyQOB.X1.SetCustomTransformation, "({%}, {%}) -> bool"),
    (PyQOB.X1.GetCustomTransformation, "({%}) -> Tuple[bool, %]"),
    (PyQOB.X1.GetImage, "({%}) -> %"),
    (PyQOB.X1.GetExposureTimeRange, "({%}) -> Tuple[bool, int, int]"),
    (PyQOB.X1.GetGainRange, "({%}) -> Tuple[bool, float, float]"),
    (PyQOB.X1.GetGammaRange, "({%}) -> Tuple[bool, float, float]"),
    (PyQOB.X1.GetCameraTemperature, "({%}, {%}) -> Tuple[bool, float]"),
    (PyQOB.X1.SetBalanceRatio, "({%}, {%}, {float}) -> bool"),
    (PyQOB.X1.GetBalanceRatio, "({%}, {%}) -> Tuple[bool, float]"),
    (PyQOB.X1.GetBalanceRange, "({%}, {%}) -> Tuple[bool, float, float]"),
    (PyQOB.X1.AutoWhiteBalance, "({%}, {int}, {%}, {%}) -> bool"),
    (PyQOB.X1.GetExtrinsicMatrix, "({%}) -> Tuple[bool, List[float]]"),
    (PyQOB.X1.GetIntrinsicParameters, "({%}) -> Tuple[bool, List[float], List[float]]"),
    (PyQOB.X1.LoadCaptureOptionParameters, "({%}) -> Tuple[bool, %]"),
    (PyQOB.X1.GetAutoCaptureSetting, "({%}, {%}, {%}) -> Tuple[bool, %]"),
    (PyQOB.X1.GetAutoHdrCaptureSetting, "({%}, {%}, {%}) -> Tuple[bool, %]"),
    (PyQOB.X1.GetAutoNoiseRemovalSetting, "({%}, {%}) -> Tuple[bool, %]"),
    (PyQOB.X1.LoadSettingFromFile, "({%}, {str}) -> bool"),
    (PyQOB.X1.SaveSettingToFile, "({%}, {str}) -> bool"),
    (PyQOB.X1.CheckRoi, "({%}, {%}) -> bool"),
    (PyQOB.X1.AutoAdjustRoi, "({%}, {%}) -> %"),
    (PyQOB.X1.GetRoiRange, "({%}) -> Tuple[bool, %]"),
    (PyQOB.X1.GetProtectiveCoverStatus, "({%}) -> Tuple[bool, %]"),
    (PyQOB.X2_CaptureOptions.GetHDRExposureTimeContent, "({%}, {int}) -> int"),
    (PyQOB.X2_CaptureOptions.SetHDRExposureTimeContent, "({%}, {int}, {int}) -> bool"),
    (PyQOB.X2_CaptureOptions.GetHDRGainContent, "({%}, {int}) -> float"),
    (PyQOB.X2_CaptureOptions.SetHDRGainContent, "({%}, {int}, {float}) -> bool"),
    (PyQOB.X2_CaptureOptions.GetHDRProjectorBrightnessContent, "({%}, {int}) -> int"),
    (PyQOB.X2_CaptureOptions.SetHDRProjectorBrightnessContent, "({%}, {int}, {int}) -> bool"),
    (PyQOB.X2_CaptureOptions.SetHDRScanTimesContent, "({%}, {int}, {int}) -> bool"),
    (PyQOB.X2_CaptureOptions.GetHDRScanTimesContent, "({%}, {int}) -> int"),
    (PyQOB.X2_CustomTransformOptions.SetTransform,
     "({%}, {numpy.ndarray[numpy.float64]}) -> None"),
    (PyQOB.X2.__init__, "({%}) -> None"),
    (PyQOB.X2.Create, "({%}) -> %"),
    (PyQOB.X2.Destroy, "({%}) -> None"),
    (PyQOB.X2.Open, "({%}) -> bool"),
    (PyQOB.X2.IsOpen, "({%}) -> bool"),
    (PyQOB.X2.Close, "({%}) -> None"),
    (PyQOB.X2.IsValid, "({%}) -> bool"),
    (PyQOB.X2.IsPhysicallyConnected, "({%}) -> bool"),
    (PyQOB.X2.StopFixedLineScan, "({%}) -> bool"),
    (PyQOB.X2.SetBandwidth, "({%}, {float}) -> bool"),
    (PyQOB.X2.SetCustomTransformation, "({%}, {%}) -> bool"),
    (PyQOB.X2.GetCustomTransformation, "({%}) -> Tuple[bool, %]"),
    (PyQOB.X2.GetImage, "({%}, {%}) -> %"),
    (PyQOB.X2.GetPointMap, "({%}) -> %"),
    (PyQOB.X2.GetConfidenceMap, "({%}) -> %"),
    (PyQOB.X2.GetCorrespondMap, "({%}) -> %"),
    (PyQOB.X2.GetDepthMap, "({%}) -> %"),
    (PyQOB.X2.AutoWhiteBalance, "({%}, {int}, {%}, {%}) -> bool"),
    (PyQOB.X2.GetExtrinsicMatrix, "({%}, {%}) -> Tuple[bool, List[float]]"),
    (PyQOB.X2.GetIntrinsicParameters, "({%}, {%}) -> Tuple[bool, List[float], List[float]]"),
    (PyQOB.X2.GetExposureTimeRange, "({%}) -> Tuple[bool, int, int]"),
    (PyQOB.X2.GetGainRange, "({%}) -> Tuple[bool, float, float]"),
    (PyQOB.X2.GetGammaRange, "({%}) -> Tuple[bool, float, float]"),
    (PyQOB.X2.GetCameraTemperature, "({%}, {%}, {%}) -> Tuple[bool, float]"),
    (PyQOB.X2.SaveCaptureOptionParameters, "({%}, {%}) -> bool"),
    (PyQOB.X2.LoadCaptureOptionParameters, "({%}) -> Tuple[bool, %]"),
    (PyQOB.X2.GetAutoCaptureSetting, "({%}, {%}, {%}) -> Tuple[bool, %]"),
    (PyQOB.X2.GetAutoHdrCaptureSetting, "({%}, {%}, {%}) -> Tuple[bool, %]"),
    (PyQOB.X2.GetAutoNoiseRemovalSetting, "({%}, {%}) -> Tuple[bool, %]"),
    (PyQOB.X2.LoadSettingFromFile, "({%}, {str}) -> bool"),
    (PyQOB.X2.SaveSettingToFile, "({%}, {str}) -> bool"),
    (PyQOB.X2.CheckRoi, "({%}, {%}) -> bool"),
    (PyQOB.X2.AutoAdjustRoi, "({%}, {%}) -> %"),
    (PyQOB.X2.GetRoiRange, "({%}) -> Tuple[bool, %]"),
    (PyQOB.X2.OpenProtectiveCover, "({%}) -> bool"),
    (PyQOB.X2.GetProtectiveCoverStatus, "({%}) -> Tuple[bool, %]"),
    (PyQOB.Compensator_FixedMarkers.__init__, "({%}) -> None"),
    (PyQOB.Compensator_FixedMarkers.Initialize, "({%}, {%}, {%}, {int}) -> int"),
    (PyQOB.Compensator_FixedMarkers.Update, "({%}, {%}, {%}) -> Tuple[bool, float]"),
    (PyQOB.Compensator_FixedMarkers.Apply, "({%}, {%}) -> Tuple[bool, %]"),
    (PyQOB.GetExternalCameraExtrinsicMatrix,
     "({%}, {%}, {numpy.ndarray[numpy.uint8]}, {%}, {%}, {numpy.ndarray[numpy.uint8]}, {%}, {%}, "
     "{numpy.ndarray[numpy.uint8]}, {int}, {int}, {List[float]}, {List[float]}) -> "
     "Tuple[bool, List[float], float]"),
    (PyQOB.GetExternalCameraPointMap,
     "({%}, {int}, {int}, {List[float]}, {List[float]}, {List[float]}) -> %"),
    (PyQOB.GetTwoCameraTransformByCodedCircleMarker,
     "({%}, {%}, {%}, {%}, {%}) -> Tuple[int, numpy.ndarray[numpy.float64], "
     "numpy.ndarray[numpy.float64]]"),
    (PyQOB.TransformPointCloud,
     "({numpy.ndarray[numpy.float64]}, {numpy.ndarray[numpy.float64]}, {%}) -> None"),
]

OVERLOADS = [
    (PyQOB.DetectCodedCircleMarker,
     ["({%}, {%}) -> List[%]", "({numpy.ndarray[numpy.uint8]}, {%}) -> List[%]"]),
    (PyQOB.TestAccuracy,
     ["({%}, {%}, {int}, {int}, {float}) -> Tuple[int, List[float], List[float], float, float]",
      "({%}, {%}, {List[float]}, {List[float]}, {int}, {int}, {float}) -> "
      "Tuple[int, List[float], List[float], float, float]"]),
]

INTEGER_FIELD = ("({%}) -> int", "({%}, {int}) -> None")
FLOAT_FIELD = ("({%}) -> float", "({%}, {float}) -> None")
FIELDS = [
    ("CodedCircleMarkerType.N", INTEGER_FIELD),
    ("CodedCircleMarkerType.r1_to_r0_ratio", FLOAT_FIELD),
    ("CodedCircleMarkerType.r2_to_r0_ratio", FLOAT_FIELD),
    ("CodedCircleMarker.x", FLOAT_FIELD),
    ("CodedCircleMarker.y", FLOAT_FIELD),
    ("CodedCircleMarker.code", INTEGER_FIELD),
]


@pytest.mark.parametrize("function, template", TEMPLATES,
                         ids=[f.__qualname__ if hasattr(f, "__qualname__") else f.__name__
                              for f, _ in TEMPLATES])
def test_signature_text(function, template):
    line = first_signature(function)
    assert signature_matches(line, template), line


@pytest.mark.parametrize("function, templates", OVERLOADS, ids=[f.__name__ for f, _ in OVERLOADS])
def test_overload_signature_texts(function, templates):
    lines = [re.sub(r"^\d+\. ", "", line) for line in function.__doc__.splitlines()
             if re.match(r"\d+\. ", line)]
    assert len(lines) == len(templates)
    for line, template in zip(lines, templates):
        assert signature_matches(line, template), line


@pytest.mark.parametrize("field, templates", FIELDS, ids=[f for f, _ in FIELDS])
def test_field_signature_texts(field, templates):
    cls, name = field.split(".")
    prop = vars(getattr(PyQOB, cls))[name]
    # A field's accessors carry no name of their own.
    for accessor, template in zip((prop.fget, prop.fset), templates):
        line = "accessor" + first_signature(accessor)
        assert signature_matches(line, template), line


@pytest.mark.parametrize("line, template, expected", [
    ("f(arg0: int) -> Tuple[int, List[PyQOB.Device]]", "({%}) -> Tuple[int, List[%]]", True),
    ("f(arg0: int) -> tuple[int, list[PyQOB.Device]]", "({%}) -> Tuple[int, List[%]]", False),
    ("f(a: str, b: bool = True) -> None", "({str}, {bool}) -> None", True),
    ("f(a: str, b: int) -> None", "({str}, {bool}) -> None", False),
    ("f(a: str) -> QOB::Image", "({str}) -> %", True),
    ("f(arg0: numpy.ndarray[numpy.float64]) -> None", "({numpy.ndarray[numpy.float64]}) -> None",
     True),
    ("f(arg0: numpy.ndarray[numpy.uint8]) -> None", "({numpy.ndarray[numpy.float64]}) -> None",
     False),
    ("f(a: str, b: bool) -> None", "({str}) -> None", False),
])
def test_the_matcher_itself(line, template, expected):
    assert signature_matches(line, template) is expected


def test_types_registered_later_show_their_sdk_name():
    assert first_signature(PyQOB.ImageCreate).endswith("-> QOB::Image")
    assert first_signature(PyQOB.PointMapDestroy) == "PointMapDestroy(arg0: QOB::PointMap) -> None"
    assert "QOB::CaptureMode" in PyQOB.DeviceInfo.support_capture_mode.fget.__doc__
    # X1_CaptureOptions comes before both of its enumerations.
    assert PyQOB.X1_CaptureOptions.smoothness.fget.__doc__.strip().endswith("-> QOB::SmoothnessLevel")
    assert PyQOB.X1_CaptureOptions.capture_mode.fget.__doc__.strip().endswith("-> QOB::CaptureMode")
