"""Geometry records and enumerations."""

import operator
import pickle

import pytest

import PyQOB


class Index:
    """An integer-like object: accepted wherever an int is."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


RECORD_FIELDS = {
    "Size": ["width", "height", "cols", "rows"],
    "ROI": ["x", "y", "width", "height"],
    "ROIRange": ["x_step", "y_step", "width_step", "height_step", "width_min", "height_min",
                 "width_max", "height_max"],
}


@pytest.mark.parametrize("name, fields", RECORD_FIELDS.items())
def test_default_records_are_zero(name, fields):
    record = getattr(PyQOB, name)()
    assert [getattr(record, f) for f in fields] == [0] * len(fields)


def test_size_aliases_share_storage():
    s = PyQOB.Size(640, 480)
    assert (s.width, s.cols, s.height, s.rows) == (640, 640, 480, 480)
    s.cols = 10
    s.rows = 20
    assert (s.width, s.height) == (10, 20)
    s.width = 7
    assert s.cols == 7


def test_roi_fields_in_argument_order():
    r = PyQOB.ROI(1, 2, 3, 4)
    assert (r.x, r.y, r.width, r.height) == (1, 2, 3, 4)


@pytest.mark.parametrize("make", [
    lambda: PyQOB.ROI(1, 2),
    lambda: PyQOB.ROIRange(0),
    lambda: PyQOB.Size(1.5, 2),
    lambda: PyQOB.Size(2 ** 31, 1),
    lambda: PyQOB.Size(-2 ** 31 - 1, 1),
    lambda: PyQOB.Size("1", 2),
    lambda: PyQOB.Size(None, 2),
    lambda: PyQOB.Size(1),
])
def test_constructors_refuse_what_does_not_convert(make):
    with pytest.raises(TypeError):
        make()


@pytest.mark.parametrize("value", [2 ** 31 - 1, -2 ** 31, -5, 0, Index(12), True])
def test_int32_values_are_stored_unchanged(value):
    for name, fields in RECORD_FIELDS.items():
        record = getattr(PyQOB, name)()
        for field in fields:
            setattr(record, field, value)
            assert getattr(record, field) == operator.index(value)
    assert PyQOB.Size(value, value).height == operator.index(value)


@pytest.mark.parametrize("value", [2 ** 31, -2 ** 31 - 1, 1.0, "3", None])
def test_property_writes_refuse_and_keep_the_field(value):
    r = PyQOB.ROI(1, 2, 3, 4)
    with pytest.raises(TypeError):
        r.width = value
    assert r.width == 3


def test_records_compare_by_identity():
    a, b = PyQOB.ROI(1, 2, 3, 4), PyQOB.ROI(1, 2, 3, 4)
    assert a != b and a == a
    assert PyQOB.Size.__doc__ is None


ENUMERATIONS = {
    "CameraID": [("CameraID_NONE", 0), ("CameraID_0", 1), ("CameraID_1", 2), ("CameraID_2", 4),
                 ("CameraID_Left", 1), ("CameraID_Right", 2), ("CameraID_Both", 3)],
    "PortType": [("PortType_NONE", 0), ("PortType_USB", 1), ("PortType_GIGE", 2)],
    "CameraTempSelector": [("CameraTempSelector_Camera", 0), ("CameraTempSelector_CoreBoard", 1),
                           ("CameraTempSelector_FpgaCore", 2),
                           ("CameraTempSelector_Framegrabberboard", 3),
                           ("CameraTempSelector_Sensor", 4), ("CameraTempSelector_SensorBoard", 5)],
    "ProjectorColor": [("ProjectorColor_None", 0), ("ProjectorColor_Red", 1),
                       ("ProjectorColor_Green", 2), ("ProjectorColor_Blue", 4),
                       ("ProjectorColor_White", 8)],
    "BalanceSelector": [("BalanceSelector_None", 0), ("BalanceSelector_Red", 1),
                        ("BalanceSelector_Green", 2), ("BalanceSelector_Blue", 3)],
    "NetworkType": [("NetworkType_DHCP", 0), ("NetworkType_STATIC", 1)],
    "NetworkDevice": [("NetworkDevice_LightMachine", 0), ("NetworkDevice_LeftCamera", 1),
                      ("NetworkDevice_RightCamera", 2)],
    "X1CustomTransformCoordinate": [("CoordinateSelect_Disabled", 0),
                                    ("CoordinateSelect_Camera", 1),
                                    ("CoordinateSelect_CaliBoard", 2)],
    "X2CustomTransformCoordinate": [("CoordinateSelect_Disabled", 0),
                                    ("CoordinateSelect_CameraLeft", 1),
                                    ("CoordinateSelect_CameraRight", 2),
                                    ("CoordinateSelect_CaliBoard", 3)],
    "SystemListDeviceTypeEnum": [("USB", 1), ("GigE", 2), ("All", 3)],
    "PointMapUnitEnum": [("Meter", 0), ("Millimeter", 1)],
    "ImageTypeEnum": [("None", 0), ("Mono8", 1), ("RGB8", 2), ("BGR8", 3)],
    "ProtectiveCoverStatus": [("ProtectiveCoverStatus_Unknown", 0),
                              ("ProtectiveCoverStatus_Closed", 1),
                              ("ProtectiveCoverStatus_Closing", 2),
                              ("ProtectiveCoverStatus_Open", 3),
                              ("ProtectiveCoverStatus_Opening", 4)],
    "PointMapTypeEnum": [("None", 0), ("PointsOnly", 1), ("PointsNormals", 2)],
    "SmoothnessLevel": [("SmoothnessLevel_Off", 0), ("SmoothnessLevel_Weak", 1),
                        ("SmoothnessLevel_Normal", 2), ("SmoothnessLevel_Strong", 3)],
    "CaptureMode": [("CaptureMode_Fast", 1), ("CaptureMode_Normal", 2), ("CaptureMode_Ultra", 4),
                    ("CaptureMode_Robust", 8), ("CaptureMode_AntiInterReflection", 16),
                    ("CaptureMode_SwingLineScan", 32), ("CaptureMode_FixedLineScan", 64)],
}


@pytest.mark.parametrize("name, members", ENUMERATIONS.items())
def test_enumeration_members_in_table_order(name, members):
    cls = getattr(PyQOB, name)
    assert [(n, m.value) for n, m in cls.__members__.items()] == members
    for member_name, value in members:
        assert int(getattr(cls, member_name)) == value


def test_name_is_that_of_the_first_member_with_the_value():
    C = PyQOB.CameraID
    assert C.CameraID_Left == C.CameraID_0
    assert C.CameraID_Left == 1
    assert C.CameraID_Left.name == "CameraID_0"
    assert C.CameraID_Right.name == "CameraID_1"
    assert C(3).name == "CameraID_Both"


@pytest.mark.parametrize("value", [0, 3, 2 ** 32 - 1])
def test_values_without_a_member(value):
    mode = PyQOB.CaptureMode(value)
    assert (mode.name, mode.value) == ("???", value)
    assert repr(mode) == "<CaptureMode.???: %d>" % value


def test_construction_by_keyword():
    assert PyQOB.NetworkType(value=1) == PyQOB.NetworkType_STATIC
    assert PyQOB.NetworkType(7).name == "???"


@pytest.mark.parametrize("value", [-1, 2 ** 32, 1.0, "1", None])
def test_construction_limits(value):
    with pytest.raises(TypeError):
        PyQOB.NetworkType(value)


def test_repr_and_str():
    m = PyQOB.CameraID.CameraID_Right
    assert repr(m) == "<CameraID.CameraID_1: 2>"
    assert str(m) == "CameraID.CameraID_1"
    assert str(PyQOB.ImageTypeEnum.BGR8) == "ImageTypeEnum.BGR8"


def test_comparisons_with_integers_none_and_other_enumerations():
    mm = PyQOB.PointMapUnitEnum.Millimeter
    assert mm == PyQOB.SystemListDeviceTypeEnum.USB
    assert mm == 1 and 1 == mm and mm != 2
    assert mm != None  # noqa: E711 - the comparison itself is under test
    assert not (mm == None)  # noqa: E711
    assert getattr(PyQOB.ImageTypeEnum, "None") != None  # noqa: E711
    assert hash(mm) == hash(1)
    assert operator.index(mm) == 1


@pytest.mark.parametrize("operation", [
    lambda a, b: a < b, lambda a, b: a <= b, lambda a, b: a | b, lambda a, b: a & b,
    lambda a, b: a + b, lambda a, b: ~a,
])
def test_enumerations_are_not_arithmetic(operation):
    with pytest.raises(TypeError):
        operation(PyQOB.CaptureMode_Fast, PyQOB.CaptureMode_Normal)


@pytest.mark.parametrize("member", [PyQOB.CameraID_Both, PyQOB.CaptureMode(3),
                                    getattr(PyQOB.ImageTypeEnum, "None")])
def test_pickling_by_value(member):
    copy = pickle.loads(pickle.dumps(member))
    assert type(copy) is type(member) and copy.value == member.value
    assert member.__getstate__() == member.value
    restored = type(member).__new__(type(member))
    restored.__setstate__(state=member.value)
    assert restored == member


def test_members_by_name():
    assert PyQOB.ImageTypeEnum.__members__["None"].value == 0
    assert getattr(PyQOB, "None") is not PyQOB.ImageTypeEnum.__members__["None"]
