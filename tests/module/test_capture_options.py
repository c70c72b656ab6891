"""X1_CaptureOptions and X1_CustomTransformOptions: defaults, property conversions, live
references, the HDR accessors, SetTransform and the GIL rules of each."""

import ctypes
import gc
import math
import operator

import numpy as np
import pytest

import PyQOB
from PyQOB import X1_CaptureOptions, X1_CustomTransformOptions
from support.records import record_bytes, record_field, transform_matrix
from support.threads import releases_gil_without_sdk

Coordinate = PyQOB.X1CustomTransformCoordinate

IDENTITY = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]

# (property, default, byte offset and C type in the record)
FIELDS = [
    ("calc_normal", False, 0, ctypes.c_bool),
    ("transform_to_camera", True, 1, ctypes.c_bool),
    ("filter_range", 0, 4, ctypes.c_int32),
    ("use_auto_noise_removal", True, 8, ctypes.c_bool),
    ("noise_removal_distance", 0.0, 16, ctypes.c_double),
    ("noise_removal_point_number", 40, 24, ctypes.c_int32),
    ("light_contrast_threshold", 3, 28, ctypes.c_int32),
    ("phase_filter_range", 0, 32, ctypes.c_int32),
    ("exposure_time_2d", 11, 36, ctypes.c_int32),
    ("exposure_time_3d", 11, 40, ctypes.c_int32),
    ("projector_brightness", 240, 44, ctypes.c_int32),
    ("gain_2d", 0.0, 48, ctypes.c_float),
    ("gain_3d", 0.0, 52, ctypes.c_float),
    ("hdr_exposure_times", 0, 56, ctypes.c_int32),
    ("calc_normal_radius", 5, 108, ctypes.c_uint32),
    ("gamma_2d", 1.0, 112, ctypes.c_float),
    ("gamma_3d", 1.0, 116, ctypes.c_float),
    ("use_projector_capturing_2d_image", True, 120, ctypes.c_bool),
    ("smoothness", PyQOB.SmoothnessLevel_Off, 124, ctypes.c_uint32),
    ("downsample_distance", 0.0, 128, ctypes.c_double),
    ("capture_mode", PyQOB.CaptureMode_Normal, 136, ctypes.c_uint32),
    ("confidence_threshold", 0.0, 144, ctypes.c_double),
    ("roi", (0, 0, 0, 0), 152, ctypes.c_int32 * 4),
    ("truncate_z_min", -9999.0, 168, ctypes.c_double),
    ("truncate_z_max", 9999.0, 176, ctypes.c_double),
    ("bilateral_filter_kernal_size", 0, 184, ctypes.c_int32),
    ("bilateral_filter_depth_sigma", 0.0, 192, ctypes.c_double),
    ("bilateral_filter_space_sigma", 0.0, 200, ctypes.c_double),
    ("scan_times", 1, 208, ctypes.c_int32),
    ("use_auto_bilateral_filter", True, 212, ctypes.c_bool),
    ("reflection_filter_threshold", 0, 216, ctypes.c_int32),
    ("smooth_sigma", 1.75, 224, ctypes.c_double),
]
PROPERTIES = [name for name, _, _, _ in FIELDS]
INT32 = [name for name, _, _, ctype in FIELDS if ctype is ctypes.c_int32]
FLOAT32 = [name for name, _, _, ctype in FIELDS if ctype is ctypes.c_float]
FLOAT64 = [name for name, _, _, ctype in FIELDS if ctype is ctypes.c_double]
BOOL = [name for name, _, _, ctype in FIELDS if ctype is ctypes.c_bool]

# (getter, setter, byte offset and C type of the array, defaults)
HDR = {
    "exposure": ("GetHDRExposureTimeContent", "SetHDRExposureTimeContent", 60, ctypes.c_int32,
                 [11, 20, 50]),
    "gain": ("GetHDRGainContent", "SetHDRGainContent", 72, ctypes.c_float, [0.0, 0.0, 0.0]),
    "scan": ("GetHDRScanTimesContent", "SetHDRScanTimesContent", 84, ctypes.c_int32, [1, 1, 1]),
    "brightness": ("GetHDRProjectorBrightnessContent", "SetHDRProjectorBrightnessContent", 96,
                   ctypes.c_int32, [240, 240, 240]),
}
ACCESSORS = [name for getter, setter, _, _, _ in HDR.values() for name in (getter, setter)]


def plain(value):
    return (value.x, value.y, value.width, value.height) if isinstance(value, PyQOB.ROI) else value


def hdr_arrays(opts):
    return {key: [getattr(opts, getter)(i) for i in range(3)]
            for key, (getter, _, _, _, _) in HDR.items()}


def f32(value):
    return float(np.float32(value))


# --- X1_CaptureOptions: the record ------------------------------------------------------------


@pytest.mark.parametrize("name, default, offset, ctype", FIELDS, ids=PROPERTIES)
def test_every_default_reads_back_with_its_python_type(name, default, offset, ctype):
    value = getattr(X1_CaptureOptions(), name)
    assert plain(value) == default
    assert type(value) is (PyQOB.ROI if name == "roi" else type(default))


def test_the_record_holds_the_defaults_where_the_sdk_reads_them():
    opts = X1_CaptureOptions()
    for name, default, offset, ctype in FIELDS:
        stored = record_field(opts, ctype, offset)
        expected = list(default) if isinstance(default, tuple) else default
        assert stored == expected, name
    for _, _, offset, ctype, defaults in HDR.values():
        assert record_field(opts, ctype * 3, offset) == defaults


@pytest.mark.parametrize("key", HDR)
def test_hdr_defaults(key):
    getter, _, _, _, defaults = HDR[key]
    opts = X1_CaptureOptions()
    values = [getattr(opts, getter)(i) for i in range(3)]
    assert values == defaults
    assert all(type(v) is type(defaults[0]) for v in values)


def test_only_the_documented_members_are_visible_in_registration_order():
    members = [n for n in vars(X1_CaptureOptions) if not n.startswith("_")]
    assert members == PROPERTIES + ACCESSORS


def test_no_dynamic_attributes_and_identity_comparison():
    opts = X1_CaptureOptions()
    with pytest.raises(AttributeError):
        opts.exposure_time = 5
    assert opts != X1_CaptureOptions()
    assert opts == opts


def test_constructor_takes_no_arguments():
    with pytest.raises(TypeError):
        X1_CaptureOptions(1)


# --- properties -------------------------------------------------------------------------------


@pytest.mark.parametrize("name", INT32)
@pytest.mark.parametrize("value", [2**31 - 1, -(2**31), 7])
def test_int32_properties_take_the_whole_range(name, value):
    opts = X1_CaptureOptions()
    setattr(opts, name, value)
    assert getattr(opts, name) == value
    offset = next(o for n, _, o, _ in FIELDS if n == name)
    assert record_field(opts, ctypes.c_int32, offset) == value


@pytest.mark.parametrize("name", INT32)
@pytest.mark.parametrize("value", [2**31, -(2**31) - 1, 1.0, "1", None])
def test_int32_properties_refuse_what_does_not_fit(name, value):
    opts = X1_CaptureOptions()
    before = getattr(opts, name)
    with pytest.raises(TypeError):
        setattr(opts, name, value)
    assert getattr(opts, name) == before


@pytest.mark.parametrize("value, stored", [(0, True), (2**32 - 1, True), (-1, False),
                                           (2**32, False), (5.0, False)])
def test_calc_normal_radius_is_uint32(value, stored):
    opts = X1_CaptureOptions()
    if stored:
        opts.calc_normal_radius = value
        assert opts.calc_normal_radius == value
    else:
        with pytest.raises(TypeError):
            opts.calc_normal_radius = value
        assert opts.calc_normal_radius == 5


@pytest.mark.parametrize("name", FLOAT32)
def test_float32_properties_narrow(name):
    opts = X1_CaptureOptions()
    setattr(opts, name, 0.1)
    assert getattr(opts, name) == f32(0.1) != 0.1
    setattr(opts, name, 3)  # an int converts
    assert getattr(opts, name) == 3.0 and type(getattr(opts, name)) is float


@pytest.mark.parametrize("name", FLOAT64)
def test_float64_properties_store_the_value_unchanged(name):
    opts = X1_CaptureOptions()
    setattr(opts, name, 0.1)
    assert getattr(opts, name) == 0.1
    setattr(opts, name, np.float32(0.5))  # anything that converts to float
    assert getattr(opts, name) == 0.5
    with pytest.raises(TypeError):
        setattr(opts, name, "0.1")


@pytest.mark.parametrize("name", BOOL)
def test_bool_properties(name):
    opts = X1_CaptureOptions()
    offset = next(o for n, _, o, _ in FIELDS if n == name)
    for value in (True, False, True):
        setattr(opts, name, value)
        assert getattr(opts, name) is value
        assert record_field(opts, ctypes.c_uint8, offset) == int(value)


@pytest.mark.parametrize(
    "name, member, foreign",
    [
        ("smoothness", PyQOB.SmoothnessLevel_Strong, PyQOB.CaptureMode_Fast),
        ("capture_mode", PyQOB.CaptureMode_Robust, PyQOB.SmoothnessLevel_Weak),
    ],
)
def test_enumeration_properties_take_only_their_members(name, member, foreign):
    opts = X1_CaptureOptions()
    before = getattr(opts, name)
    for wrong in (foreign, int(member), None):
        with pytest.raises(TypeError):
            setattr(opts, name, wrong)
    assert getattr(opts, name) == before
    setattr(opts, name, member)
    assert getattr(opts, name) == member
    assert type(getattr(opts, name)) is type(member)


def test_enumeration_properties_return_live_references():
    opts = X1_CaptureOptions()
    mode = opts.capture_mode
    smoothness = opts.smoothness
    opts.capture_mode = PyQOB.CaptureMode_Fast
    opts.smoothness = PyQOB.SmoothnessLevel_Normal
    assert mode == PyQOB.CaptureMode_Fast
    assert smoothness == PyQOB.SmoothnessLevel_Normal


def test_roi_is_a_live_reference_into_the_record():
    opts = X1_CaptureOptions()
    view = opts.roi
    view.x = 5
    opts.roi.width = 640
    assert plain(opts.roi) == (5, 0, 640, 0)
    assert plain(view) == (5, 0, 640, 0)
    assert record_field(opts, ctypes.c_int32 * 4, 152) == [5, 0, 640, 0]


def test_roi_reference_keeps_its_record_alive():
    view = X1_CaptureOptions().roi
    gc.collect()
    view.height = 480
    assert view.height == 480


def test_roi_assignment_copies_the_record():
    opts = X1_CaptureOptions()
    roi = PyQOB.ROI(1, 2, 3, 4)
    opts.roi = roi
    roi.x = 99
    assert plain(opts.roi) == (1, 2, 3, 4)
    for wrong in (None, (1, 2, 3, 4), PyQOB.Size(1, 2)):
        with pytest.raises(TypeError):
            opts.roi = wrong
    assert plain(opts.roi) == (1, 2, 3, 4)


def test_properties_test_no_values():
    opts = X1_CaptureOptions()
    opts.projector_brightness = -5
    opts.exposure_time_3d = 0
    opts.gamma_2d = -1.0
    assert (opts.projector_brightness, opts.exposure_time_3d, opts.gamma_2d) == (-5, 0, -1.0)


# --- HDR accessors ----------------------------------------------------------------------------


@pytest.mark.parametrize("key", HDR)
@pytest.mark.parametrize("index", [3, -1, 2**31 - 1, -(2**31)])
def test_hdr_getter_out_of_range_gives_the_sentinel(key, index):
    getter = getattr(X1_CaptureOptions(), HDR[key][0])
    result = getter(index)
    assert result == -1
    assert type(result) is (float if key == "gain" else int)


@pytest.mark.parametrize(
    "key, index, value, accepted",
    [
        ("exposure", 0, 2, False),
        ("exposure", 0, 3, True),
        ("exposure", 0, 100, True),
        ("exposure", 0, 101, False),
        ("exposure", 2, 50, True),
        ("gain", 2, 20.0, True),
        ("gain", 2, 20.5, False),
        ("gain", 2, -0.1, False),
        ("gain", 2, math.nan, False),
        ("gain", 1, math.inf, False),
        ("gain", 1, -math.inf, False),
        ("gain", 0, 0.0, True),
        ("gain", 0, -0.0, True),
        ("gain", 1, 20.0000001, True),  # narrows to 20.0, then passes the test
        ("gain", 1, 0.1, True),
        ("gain", 1, 7, True),
        ("scan", 1, 1, False),  # the entry's own default
        ("scan", 1, 2, True),
        ("scan", 1, 4, True),
        ("scan", 1, 5, False),
        ("brightness", 0, 0, False),
        ("brightness", 0, 1, True),
        ("brightness", 0, 240, True),
        ("brightness", 0, 241, False),
    ],
)
def test_hdr_setter_bounds(key, index, value, accepted):
    getter, setter, _, _, _ = HDR[key]
    opts = X1_CaptureOptions()
    before = hdr_arrays(opts)
    assert getattr(opts, setter)(index, value) is accepted
    after = hdr_arrays(opts)
    if accepted:
        expected = f32(value) if key == "gain" else value
        assert getattr(opts, getter)(index) == expected
        before[key][index] = expected
    assert after == before


@pytest.mark.parametrize("key", HDR)
@pytest.mark.parametrize("index", [3, -1, 2**31 - 1, -(2**31)])
def test_hdr_setter_with_a_bad_index_changes_nothing(key, index):
    setter = HDR[key][1]
    valid = {"exposure": 30, "gain": 1.0, "scan": 3, "brightness": 100}[key]
    opts = X1_CaptureOptions()
    before = record_bytes(opts, 232)
    assert getattr(opts, setter)(index, valid) is False
    assert record_bytes(opts, 232) == before


@pytest.mark.parametrize("key", HDR)
def test_hdr_setter_writes_the_entry_where_the_sdk_reads_it(key):
    _, setter, offset, ctype, defaults = HDR[key]
    value = {"exposure": 33, "gain": 2.5, "scan": 4, "brightness": 17}[key]
    opts = X1_CaptureOptions()
    assert getattr(opts, setter)(1, value)
    assert record_field(opts, ctype * 3, offset) == [defaults[0], value, defaults[2]]


@pytest.mark.parametrize(
    "method, args",
    [
        ("GetHDRExposureTimeContent", (2**31,)),
        ("GetHDRGainContent", (0.0,)),
        ("GetHDRScanTimesContent", ("0",)),
        ("SetHDRExposureTimeContent", (0, 2**31)),
        ("SetHDRExposureTimeContent", (0, 5.0)),
        ("SetHDRProjectorBrightnessContent", (None, 5)),
        ("SetHDRGainContent", (0, "1.0")),
        ("SetHDRScanTimesContent", (0,)),
    ],
)
def test_hdr_accessors_refuse_wrong_arguments(method, args):
    opts = X1_CaptureOptions()
    before = hdr_arrays(opts)
    with pytest.raises(TypeError):
        getattr(opts, method)(*args)
    assert hdr_arrays(opts) == before


@pytest.mark.parametrize("keywords", [{"index": 0}, {"arg0": 0}])
def test_hdr_parameters_are_positional_only(keywords):
    opts = X1_CaptureOptions()
    with pytest.raises(TypeError):
        opts.GetHDRExposureTimeContent(**keywords)
    with pytest.raises(TypeError):
        opts.SetHDRExposureTimeContent(**keywords, value=30)


# --- X1_CaptureOptions and the GIL --------------------------------------------------------------


def test_constructor_releases_the_gil():
    assert releases_gil_without_sdk(X1_CaptureOptions)


@pytest.mark.parametrize("name", ACCESSORS)
def test_hdr_accessors_release_the_gil(name):
    opts = X1_CaptureOptions()
    args = (1,) if name.startswith("Get") else (1, 3)
    assert releases_gil_without_sdk(getattr(opts, name), *args)


@pytest.mark.parametrize("name, value", [("exposure_time_2d", 20), ("gain_2d", 1.5),
                                         ("smoothness", PyQOB.SmoothnessLevel_Weak),
                                         ("roi", PyQOB.ROI())])
def test_properties_hold_the_gil(name, value):
    opts = X1_CaptureOptions()
    assert not releases_gil_without_sdk(operator.attrgetter(name), opts)
    assert not releases_gil_without_sdk(setattr, opts, name, value)


# --- X1_CustomTransformOptions --------------------------------------------------------------------


def test_transform_defaults():
    options = X1_CustomTransformOptions()
    assert options.coordinate_select == Coordinate.CoordinateSelect_Disabled
    assert type(options.coordinate_select) is Coordinate
    assert transform_matrix(options) == IDENTITY
    assert [n for n in vars(X1_CustomTransformOptions) if not n.startswith("_")] == [
        "coordinate_select", "SetTransform"]


@pytest.mark.parametrize("member", [Coordinate.CoordinateSelect_Camera,
                                    Coordinate.CoordinateSelect_CaliBoard,
                                    Coordinate.CoordinateSelect_Disabled])
def test_coordinate_select_takes_its_own_members(member):
    options = X1_CustomTransformOptions()
    options.coordinate_select = member
    assert options.coordinate_select == member
    assert record_field(options, ctypes.c_uint32, 0) == int(member)


@pytest.mark.parametrize(
    "wrong",
    [
        PyQOB.X2CustomTransformCoordinate.CoordinateSelect_CameraLeft,
        PyQOB.CoordinateSelect_CaliBoard,  # the module attribute is the X2 member
        1,
        None,
    ],
)
def test_coordinate_select_refuses_anything_else(wrong):
    options = X1_CustomTransformOptions()
    options.coordinate_select = Coordinate.CoordinateSelect_Camera
    with pytest.raises(TypeError):
        options.coordinate_select = wrong
    assert options.coordinate_select == Coordinate.CoordinateSelect_Camera


def test_coordinate_select_is_a_live_reference():
    options = X1_CustomTransformOptions()
    selected = options.coordinate_select
    options.coordinate_select = Coordinate.CoordinateSelect_CaliBoard
    assert selected == Coordinate.CoordinateSelect_CaliBoard


ROW_MAJOR = [float(v) for v in range(16)]


@pytest.mark.parametrize(
    "matrix",
    [
        np.arange(16.0).reshape(4, 4),
        np.arange(16.0),
        [[4 * r + c for c in range(4)] for r in range(4)],
        list(range(16)),
        tuple(float(v) for v in range(16)),
        np.arange(16, dtype=np.float32).reshape(4, 4),
        np.arange(16, dtype=np.int64).reshape(2, 8),
        np.arange(16.0).reshape(2, 2, 4),
    ],
    ids=["4x4", "flat", "nested-int-list", "int-list", "tuple", "float32", "int64-2x8", "2x2x4"],
)
def test_set_transform_stores_the_values_in_c_order(matrix):
    options = X1_CustomTransformOptions()
    assert options.SetTransform(matrix) is None
    assert transform_matrix(options) == ROW_MAJOR


@pytest.mark.parametrize(
    "view",
    [
        np.arange(16.0).reshape(4, 4).T,
        np.arange(32.0)[::2],
        np.asfortranarray(np.arange(16.0).reshape(4, 4)),
        np.arange(64.0).reshape(8, 8)[::2, 1::2],
    ],
    ids=["transposed", "strided", "fortran", "sliced"],
)
def test_set_transform_copies_a_non_contiguous_array_in_the_order_it_shows(view):
    options = X1_CustomTransformOptions()
    options.SetTransform(view)
    assert transform_matrix(options) == [float(v) for v in view.ravel(order="C")]


def test_set_transform_overwrites_everything_and_keeps_the_selection():
    options = X1_CustomTransformOptions()
    options.coordinate_select = Coordinate.CoordinateSelect_Camera
    options.SetTransform(np.full(16, 2.5))
    options.SetTransform(np.eye(4) * 3)
    assert transform_matrix(options) == [3.0 * v for v in IDENTITY]
    assert options.coordinate_select == Coordinate.CoordinateSelect_Camera


def test_set_transform_reads_only_the_first_16_values():
    options = X1_CustomTransformOptions()
    options.SetTransform(np.arange(20.0))
    assert transform_matrix(options) == ROW_MAJOR


@pytest.mark.parametrize("short, count", [(np.arange(15.0), 15), (np.eye(3), 9), ([], 0),
                                          (np.zeros((0, 4)), 0), (2.0, 1)])
def test_set_transform_refuses_too_few_values(short, count):
    options = X1_CustomTransformOptions()
    with pytest.raises(ValueError) as raised:
        options.SetTransform(short)
    assert str(raised.value) == (
        f"SetTransform: the array holds {count} elements; at least 16 are needed")
    assert transform_matrix(options) == IDENTITY


@pytest.mark.parametrize("wrong", ["not a number", [["a"] * 4] * 4, object(), {"a": 1}])
def test_set_transform_refuses_what_numpy_cannot_convert(wrong):
    options = X1_CustomTransformOptions()
    with pytest.raises(TypeError):
        options.SetTransform(wrong)
    assert transform_matrix(options) == IDENTITY


def test_set_transform_is_positional_only():
    options = X1_CustomTransformOptions()
    with pytest.raises(TypeError):
        options.SetTransform(matrix=np.eye(4))


def test_transform_gil_rules():
    options = X1_CustomTransformOptions()
    assert releases_gil_without_sdk(X1_CustomTransformOptions)
    assert releases_gil_without_sdk(options.SetTransform, np.eye(4))
    assert not releases_gil_without_sdk(operator.attrgetter("coordinate_select"), options)
    assert not releases_gil_without_sdk(setattr, options, "coordinate_select",
                                        Coordinate.CoordinateSelect_Camera)
