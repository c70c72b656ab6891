"""Generated signature lines, exactly as documented (typing's Tuple[...] and List[...])."""

import pytest

import PyQOB
from signatures import first_signature, signature_matches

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
]


@pytest.mark.parametrize("function, template", TEMPLATES,
                         ids=[f.__qualname__ if hasattr(f, "__qualname__") else f.__name__
                              for f, _ in TEMPLATES])
def test_signature_text(function, template):
    line = first_signature(function)
    assert signature_matches(line, template), line


@pytest.mark.parametrize("line, template, expected", [
    ("f(arg0: int) -> Tuple[int, List[PyQOB.Device]]", "({%}) -> Tuple[int, List[%]]", True),
    ("f(arg0: int) -> tuple[int, list[PyQOB.Device]]", "({%}) -> Tuple[int, List[%]]", False),
    ("f(a: str, b: bool = True) -> None", "({str}, {bool}) -> None", True),
    ("f(a: str, b: int) -> None", "({str}, {bool}) -> None", False),
    ("f(a: str) -> QOB::Image", "({str}) -> %", True),
])
def test_the_matcher_itself(line, template, expected):
    assert signature_matches(line, template) is expected


def test_types_registered_later_show_their_sdk_name():
    assert first_signature(PyQOB.ImageCreate).endswith("-> QOB::Image")
    assert first_signature(PyQOB.PointMapDestroy) == "PointMapDestroy(arg0: QOB::PointMap) -> None"
    assert "QOB::CaptureMode" in PyQOB.DeviceInfo.support_capture_mode.fget.__doc__
