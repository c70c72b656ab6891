"""X2_CaptureOptions and X2_CustomTransformOptions: what differs from the X1 records (their layout,
the line-scanner fields and their widths, the enumeration fields, the scan-times accessors with
their bounds, place and GIL rule, the X2 coordinate enumeration) and that the shared rules hold on
the X2 records too."""

import ctypes
import math
import operator

import numpy as np
import pytest

import PyQOB
from PyQOB import X2_CaptureOptions, X2_CustomTransformOptions
from support.records import record_bytes, record_field, transform_matrix
from support.threads import releases_gil_without_sdk

Coordinate = PyQOB.X2CustomTransformCoordinate
IDENTITY = [float(r == c) for r in range(4) for c in range(4)]
RECORD_SIZE = 240

# (property, default, byte offset and C type in the record), in registration order
FIELDS = [
    ("transform_to_camera", PyQOB.CameraID_0, 0, ctypes.c_uint32),
    ("projector_brightness", 240, 4, ctypes.c_int32),
    ("calc_normal", False, 8, ctypes.c_bool),
    ("calc_normal_radius", 5, 12, ctypes.c_uint32),
    ("light_contrast_threshold", 3, 16, ctypes.c_int32),
    ("edge_noise_reduction_threshold", 2, 20, ctypes.c_int32),
    ("exposure_time_2d", 11, 24, ctypes.c_int32),
    ("exposure_time_3d", 11, 28, ctypes.c_int32),
    ("gain_2d", 0.0, 32, ctypes.c_float),
    ("gain_3d", 0.0, 36, ctypes.c_float),
    ("hdr_exposure_times", 0, 40, ctypes.c_int32),
    ("gamma_2d", 1.0, 80, ctypes.c_float),
    ("gamma_3d", 1.0, 84, ctypes.c_float),
    ("projector_color", PyQOB.ProjectorColor_Blue, 88, ctypes.c_uint32),
    ("use_projector_capturing_2d_image", True, 92, ctypes.c_bool),
    ("smoothness", PyQOB.SmoothnessLevel_Off, 96, ctypes.c_uint32),
    ("use_auto_noise_removal", True, 100, ctypes.c_bool),
    ("noise_removal_distance", 0.0, 104, ctypes.c_double),
    ("noise_removal_point_number", 40, 112, ctypes.c_int32),
    ("downsample_distance", 0.0, 120, ctypes.c_double),
    ("capture_mode", PyQOB.CaptureMode_Normal, 128, ctypes.c_uint32),
    ("confidence_threshold", 0.0, 136, ctypes.c_double),
    ("scan_times", 1, 144, ctypes.c_int32),
    ("bilateral_filter_kernal_size", 0, 160, ctypes.c_int32),
    ("bilateral_filter_depth_sigma", 0.0, 168, ctypes.c_double),
    ("bilateral_filter_space_sigma", 0.0, 176, ctypes.c_double),
    ("line_scanner_scan_time_ms", 1000, 184, ctypes.c_int32),
    ("line_scanner_exposure_time_us", 300, 188, ctypes.c_int32),
    ("line_scanner_min_distance", 0, 192, ctypes.c_int32),
    ("line_scanner_max_distance", 0, 196, ctypes.c_int32),
    ("correspond2d", False, 200, ctypes.c_bool),
    ("line_scanner_laser_position", 32768, 202, ctypes.c_uint16),
    ("use_auto_bilateral_filter", True, 204, ctypes.c_bool),
    ("reflection_filter_threshold", 0, 208, ctypes.c_int32),
    ("smooth_sigma", 1.75, 216, ctypes.c_double),
    ("roi", (0, 0, 0, 0), 224, ctypes.c_int32 * 4),
]
OFFSET = {name: (offset, ctype) for name, _, offset, ctype in FIELDS}
INT32 = [name for name, _, _, ctype in FIELDS if ctype is ctypes.c_int32]

# (getter, setter, byte offset of the int32 or float32 array, defaults)
HDR = {
    "exposure": ("GetHDRExposureTimeContent", "SetHDRExposureTimeContent", 44, [11, 20, 50]),
    "gain": ("GetHDRGainContent", "SetHDRGainContent", 56, [0.0, 0.0, 0.0]),
    "brightness": ("GetHDRProjectorBrightnessContent", "SetHDRProjectorBrightnessContent", 68,
                   [240, 240, 240]),
    "scan": ("GetHDRScanTimesContent", "SetHDRScanTimesContent", 148, [1, 1, 1]),
}
# Scan times last, and setter before getter.
ACCESSORS = ["GetHDRExposureTimeContent", "SetHDRExposureTimeContent", "GetHDRGainContent",
             "SetHDRGainContent", "GetHDRProjectorBrightnessContent",
             "SetHDRProjectorBrightnessContent", "SetHDRScanTimesContent",
             "GetHDRScanTimesContent"]
HOLD_THE_GIL = {"SetHDRScanTimesContent", "GetHDRScanTimesContent"}


def hdr_array(opts, key):
    getter, _, offset, _ = HDR[key]
    ctype = ctypes.c_float if key == "gain" else ctypes.c_int32
    stored = record_field(opts, ctype * 3, offset)
    assert stored == [getattr(opts, getter)(i) for i in range(3)]
    return stored


# --- the record -------------------------------------------------------------------------------


def test_members_in_registration_order():
    members = [n for n in vars(X2_CaptureOptions) if not n.startswith("_")]
    assert members == [name for name, _, _, _ in FIELDS] + ACCESSORS


@pytest.mark.parametrize("name, default, offset, ctype", FIELDS, ids=[f[0] for f in FIELDS])
def test_defaults_read_back_and_sit_where_the_sdk_reads_them(name, default, offset, ctype):
    opts = X2_CaptureOptions()
    value = getattr(opts, name)
    if name == "roi":
        assert type(value) is PyQOB.ROI
        assert (value.x, value.y, value.width, value.height) == default
        assert record_field(opts, ctype, offset) == list(default)
    else:
        assert type(value) is type(default) and value == default
        assert record_field(opts, ctype, offset) == default


def test_transform_to_camera_defaults_to_the_left_camera():
    value = X2_CaptureOptions().transform_to_camera
    assert value == PyQOB.CameraID_Left and value.value == 1


@pytest.mark.parametrize("key", HDR)
def test_hdr_defaults(key):
    values = hdr_array(X2_CaptureOptions(), key)
    assert values == HDR[key][3]


def test_constructor_takes_no_arguments_and_objects_compare_by_identity():
    with pytest.raises(TypeError):
        X2_CaptureOptions(1)
    opts = X2_CaptureOptions()
    assert opts != X2_CaptureOptions() and opts == opts
    with pytest.raises(AttributeError):
        opts.filter_range = 1  # an X1 field only


# --- widths and types of the properties -------------------------------------------------------


@pytest.mark.parametrize(
    "name, stored, refused",
    [
        ("line_scanner_laser_position", [0, 1, 65535], [65536, -1, 2**31, 1.0, "1", None]),
        ("calc_normal_radius", [0, 2**32 - 1], [2**32, -1, 5.0]),
        *[(name, [-(2**31), 2**31 - 1], [2**31, -(2**31) - 1, 1.0]) for name in INT32],
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_integer_properties_take_exactly_their_width(name, stored, refused):
    offset, ctype = OFFSET[name]
    opts = X2_CaptureOptions()
    for value in stored:
        setattr(opts, name, value)
        assert getattr(opts, name) == value
        assert record_field(opts, ctype, offset) == value
    last = stored[-1]
    for value in refused:
        with pytest.raises(TypeError):
            setattr(opts, name, value)
        assert getattr(opts, name) == last


def test_the_16_bit_laser_position_leaves_its_neighbours_alone():
    opts = X2_CaptureOptions()
    opts.correspond2d = True
    opts.line_scanner_laser_position = 0xABCD
    assert record_bytes(opts, RECORD_SIZE)[200:206] == bytes([1, 0, 0xCD, 0xAB, 1, 0])
    assert opts.correspond2d is True and opts.use_auto_bilateral_filter is True


@pytest.mark.parametrize("name", ["gain_2d", "gain_3d", "gamma_2d", "gamma_3d"])
def test_float32_properties_narrow(name):
    opts = X2_CaptureOptions()
    setattr(opts, name, 0.1)
    assert getattr(opts, name) == float(np.float32(0.1)) != 0.1


@pytest.mark.parametrize(
    "name, member, wrong",
    [
        ("transform_to_camera", PyQOB.CameraID_Right,
         [PyQOB.ProjectorColor_Red, 2, True, None]),
        ("projector_color", PyQOB.ProjectorColor_White,
         [PyQOB.CameraID_Both, 8, None]),
        ("capture_mode", PyQOB.CaptureMode_Fast, [PyQOB.SmoothnessLevel_Weak, 1]),
        ("smoothness", PyQOB.SmoothnessLevel_Strong, [PyQOB.CaptureMode_Robust, 3]),
    ],
)
def test_enumeration_properties_take_only_their_own_members(name, member, wrong):
    opts = X2_CaptureOptions()
    live = getattr(opts, name)
    setattr(opts, name, member)
    assert getattr(opts, name) == member and type(getattr(opts, name)) is type(member)
    assert live == member  # the getter's object shows the field, not a copy
    offset, ctype = OFFSET[name]
    assert record_field(opts, ctype, offset) == member.value
    for value in wrong:
        with pytest.raises(TypeError):
            setattr(opts, name, value)
    assert getattr(opts, name) == member


def test_roi_is_the_last_field_and_a_live_reference():
    opts = X2_CaptureOptions()
    opts.roi.width = 640
    view = opts.roi
    view.x = 5
    assert record_field(opts, ctypes.c_int32 * 4, 224) == [5, 0, 640, 0]
    assert record_bytes(opts, RECORD_SIZE)[:224] == record_bytes(X2_CaptureOptions(), 224)


# --- HDR accessors ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "key, index, value, accepted",
    [
        ("scan", 1, 0, False),
        ("scan", 1, 1, True),  # the default, refused by the X1 record
        ("scan", 0, 5, True),
        ("scan", 1, 8, True),
        ("scan", 1, 9, False),
        ("scan", 2, -1, False),
        ("exposure", 0, 2, False),
        ("exposure", 0, 3, True),
        ("exposure", 2, 100, True),
        ("exposure", 0, 101, False),
        ("gain", 2, 20.0, True),
        ("gain", 2, 20.5, False),
        ("gain", 0, -0.1, False),
        ("gain", 1, math.nan, False),
        ("brightness", 0, 0, False),
        ("brightness", 1, 1, True),
        ("brightness", 2, 240, True),
        ("brightness", 0, 241, False),
    ],
)
def test_hdr_setter_bounds(key, index, value, accepted):
    _, setter, _, defaults = HDR[key]
    opts = X2_CaptureOptions()
    before = record_bytes(opts, RECORD_SIZE)
    assert getattr(opts, setter)(index, value) is accepted
    expected = list(defaults)
    if accepted:
        expected[index] = float(np.float32(value)) if key == "gain" else value
    else:
        assert record_bytes(opts, RECORD_SIZE) == before
    assert hdr_array(opts, key) == expected


@pytest.mark.parametrize("key", HDR)
@pytest.mark.parametrize("index", [3, -1, 2**31 - 1, -(2**31)])
def test_a_bad_index_gives_the_sentinel_and_changes_nothing(key, index):
    getter, setter, _, defaults = HDR[key]
    opts = X2_CaptureOptions()
    before = record_bytes(opts, RECORD_SIZE)
    assert getattr(opts, setter)(index, defaults[0] or 1) is False
    assert record_bytes(opts, RECORD_SIZE) == before
    result = getattr(opts, getter)(index)
    assert result == -1 and type(result) is (float if key == "gain" else int)


@pytest.mark.parametrize("args", [(0,), ("0", 1), (0, 1.0), (0, 2**31), (None, 1)])
def test_scan_times_setter_refuses_wrong_arguments(args):
    opts = X2_CaptureOptions()
    with pytest.raises(TypeError):
        opts.SetHDRScanTimesContent(*args)
    with pytest.raises(TypeError):
        opts.GetHDRScanTimesContent(index=0)
    assert hdr_array(opts, "scan") == [1, 1, 1]


# --- the GIL ----------------------------------------------------------------------------------


@pytest.mark.parametrize("name", ACCESSORS)
def test_only_the_scan_times_accessors_hold_the_gil(name):
    opts = X2_CaptureOptions()
    args = (1,) if name.startswith("Get") else (1, 3)
    assert releases_gil_without_sdk(getattr(opts, name), *args) is (name not in HOLD_THE_GIL)


def test_constructor_releases_the_gil_and_properties_hold_it():
    assert releases_gil_without_sdk(X2_CaptureOptions)
    opts = X2_CaptureOptions()
    for name, value in [("line_scanner_laser_position", 7), ("projector_color",
                                                              PyQOB.ProjectorColor_Red)]:
        assert not releases_gil_without_sdk(operator.attrgetter(name), opts)
        assert not releases_gil_without_sdk(setattr, opts, name, value)


# --- X2_CustomTransformOptions ----------------------------------------------------------------


def test_transform_defaults_and_members():
    options = X2_CustomTransformOptions()
    assert type(options.coordinate_select) is Coordinate
    assert options.coordinate_select == Coordinate.CoordinateSelect_Disabled
    assert transform_matrix(options) == IDENTITY
    assert [n for n in vars(X2_CustomTransformOptions) if not n.startswith("_")] == [
        "coordinate_select", "SetTransform"]


@pytest.mark.parametrize("member, value", [(Coordinate.CoordinateSelect_CameraLeft, 1),
                                           (Coordinate.CoordinateSelect_CameraRight, 2),
                                           (PyQOB.CoordinateSelect_CaliBoard, 3),
                                           (Coordinate.CoordinateSelect_Disabled, 0)])
def test_coordinate_select_takes_x2_members(member, value):
    options = X2_CustomTransformOptions()
    options.coordinate_select = member
    assert options.coordinate_select == member
    assert record_field(options, ctypes.c_uint32, 0) == value


@pytest.mark.parametrize("wrong", [PyQOB.X1CustomTransformCoordinate.CoordinateSelect_Camera,
                                   PyQOB.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard,
                                   PyQOB.CameraID_Left, 1, None])
def test_coordinate_select_refuses_anything_else(wrong):
    options = X2_CustomTransformOptions()
    options.coordinate_select = Coordinate.CoordinateSelect_CameraRight
    with pytest.raises(TypeError):
        options.coordinate_select = wrong
    assert record_field(options, ctypes.c_uint32, 0) == 2


def test_set_transform_fills_the_matrix_in_c_order():
    options = X2_CustomTransformOptions()
    assert options.SetTransform(np.arange(16.0).reshape(4, 4).T) is None
    assert transform_matrix(options) == [float(v) for v in np.arange(16).reshape(4, 4).T.ravel()]
    with pytest.raises(ValueError):
        options.SetTransform(np.eye(3))
    with pytest.raises(TypeError):
        options.SetTransform("not a number")
    assert transform_matrix(options) == [float(v) for v in np.arange(16).reshape(4, 4).T.ravel()]


def test_transform_gil_rules():
    options = X2_CustomTransformOptions()
    assert releases_gil_without_sdk(X2_CustomTransformOptions)
    assert releases_gil_without_sdk(options.SetTransform, np.eye(4))
    assert not releases_gil_without_sdk(operator.attrgetter("coordinate_select"), options)
