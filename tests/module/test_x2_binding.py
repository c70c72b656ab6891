"""The X2 class as a binding: its rows and their order, the overloads and which SDK overload each
call reaches, defaults, the out-storage it presets, what it hands the SDK (through the journal),
the point map the line scan writes into, and the GIL. The device's own behaviour is tested with
the device."""

import ctypes
import re
import struct

import pytest

import PyQOB
import qob_emulator
from PyQOB import X2, X2_CaptureOptions, X2_CustomTransformOptions
from support.records import record_address, record_bytes, transform_matrix
from support.threads import releases_gil, releases_gil_without_sdk

OPTIONS = "X2::CaptureOptions"
TRANSFORM = "X2::CustomTransformOptions"
LEFT, RIGHT = PyQOB.CameraID_Left, PyQOB.CameraID_Right
R = PyQOB.ROI(1, 2, 30, 40)

ROWS = [
    "Create", "Destroy", "Open", "IsOpen", "Close", "IsValid", "IsPhysicallyConnected", "Capture",
    "StartFixedLineScan", "GetFixedLineScanPointMap", "StopFixedLineScan", "Capture2D",
    "SetBandwidth", "SetCustomTransformation", "GetCustomTransformation", "GetImage", "GetPointMap",
    "GetConfidenceMap", "GetCorrespondMap", "GetDepthMap", "AutoWhiteBalance",
    "GetExtrinsicMatrix", "GetIntrinsicParameters", "GetExposureTimeRange", "GetGainRange",
    "GetGammaRange", "GetCameraTemperature", "SaveCaptureOptionParameters",
    "LoadCaptureOptionParameters", "GetAutoCaptureSetting", "GetAutoHdrCaptureSetting",
    "GetAutoNoiseRemovalSetting", "LoadSettingFromFile", "SaveSettingToFile", "CheckRoi",
    "AutoAdjustRoi", "GetRoiRange", "OpenProtectiveCover", "CloseProtectiveCover",
    "ResetProtectiveCover", "OpenProtectiveCoverAsync", "CloseProtectiveCoverAsync",
    "GetProtectiveCoverStatus",
]


@pytest.fixture(autouse=True)
def _files_land_in_tmp_path(tmp_path, monkeypatch):
    """Setting files named by the tests are written by the SDK: keep them out of the checkout."""
    monkeypatch.chdir(tmp_path)


@pytest.fixture
def device():
    assert PyQOB.SystemInit()
    _, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    two_camera = next(d for d in devices if d.GetDeviceInfo()[1].support_x2)
    qob_emulator.clear_journal()
    return two_camera


@pytest.fixture
def cam(device):
    camera = X2.Create(device)
    qob_emulator.clear_journal()
    return camera


def set_handle(obj, w0, w1):
    ctypes.memmove(record_address(obj), (ctypes.c_uint32 * 2)(w0, w1), 8)


def fields(opts):
    """Everything an X2_CaptureOptions shows, as plain values."""
    values = {n: getattr(opts, n) for n, v in vars(X2_CaptureOptions).items()
              if isinstance(v, property)}
    values["roi"] = (opts.roi.x, opts.roi.y, opts.roi.width, opts.roi.height)
    for getter in ("GetHDRExposureTimeContent", "GetHDRGainContent", "GetHDRScanTimesContent",
                   "GetHDRProjectorBrightnessContent"):
        values[getter] = [getattr(opts, getter)(i) for i in range(3)]
    return values


DEFAULTS = fields(X2_CaptureOptions())


def changed_options():
    opts = X2_CaptureOptions()
    opts.line_scanner_laser_position = 1234
    opts.transform_to_camera = RIGHT
    opts.roi.width = 64
    assert opts.SetHDRScanTimesContent(0, 7)
    return opts


def overloads(function):
    return [line for line in function.__doc__.splitlines() if re.match(r"\d\. ", line)]


# --- rows and overloads -----------------------------------------------------------------------


def test_rows_are_registered_in_order():
    assert [n for n in vars(X2) if not n.startswith("_")] == ROWS
    assert "__init__" in vars(X2)
    assert isinstance(vars(X2)["Create"], staticmethod)
    assert isinstance(vars(X2)["Destroy"], staticmethod)


@pytest.mark.parametrize("name", ["SetBalanceRatio", "GetBalanceRatio", "GetBalanceRange"])
def test_no_balance_ratio_methods(cam, name):
    assert not hasattr(X2, name) and not hasattr(cam, name)


def test_overloads_in_registration_order():
    assert overloads(X2.Capture) == [
        "1. Capture(self: PyQOB.X2, arg0: PyQOB.X2_CaptureOptions) -> bool",
        "2. Capture(self: PyQOB.X2) -> bool"]
    assert overloads(X2.StartFixedLineScan) == [
        "1. StartFixedLineScan(self: PyQOB.X2, arg0: PyQOB.X2_CaptureOptions) -> bool",
        "2. StartFixedLineScan(self: PyQOB.X2) -> bool"]
    assert overloads(X2.GetFixedLineScanPointMap) == [
        "1. GetFixedLineScanPointMap(self: PyQOB.X2) -> PyQOB.PointMap",
        "2. GetFixedLineScanPointMap(self: PyQOB.X2, arg0: PyQOB.PointMap) -> bool"]
    first, second = overloads(X2.Capture2D)
    assert re.fullmatch(r"1\. Capture2D\(self: PyQOB\.X2, cid: PyQOB\.CameraID, opts: "
                        r"PyQOB\.X2_CaptureOptions = <PyQOB\.X2_CaptureOptions object at "
                        r"0x[0-9a-f]+>\) -> bool", first)
    assert second == "2. Capture2D(self: PyQOB.X2, cid: PyQOB.CameraID) -> bool"


OVERLOAD_CHOICE = [
    (lambda c, o: c.Capture(o), f"X2::Capture({OPTIONS})"),
    (lambda c, o: c.Capture(), "X2::Capture()"),
    (lambda c, o: c.StartFixedLineScan(o), f"X2::StartFixedLineScan({OPTIONS})"),
    (lambda c, o: c.StartFixedLineScan(), "X2::StartFixedLineScan()"),
    # The defaulted row serves a call with the camera alone; the option-less SDK form is never
    # reached.
    (lambda c, o: c.Capture2D(LEFT), f"X2::Capture2D(1, {OPTIONS})"),
    (lambda c, o: c.Capture2D(cid=RIGHT), f"X2::Capture2D(2, {OPTIONS})"),
    (lambda c, o: c.Capture2D(RIGHT, o), f"X2::Capture2D(2, {OPTIONS})"),
    (lambda c, o: c.Capture2D(opts=o, cid=PyQOB.CameraID_Both), f"X2::Capture2D(3, {OPTIONS})"),
]


@pytest.mark.parametrize("call, line", OVERLOAD_CHOICE, ids=[line for _, line in OVERLOAD_CHOICE])
@pytest.mark.parametrize("answer", [True, False])
def test_overload_choice(cam, call, line, answer):
    qob_emulator.inject(line.split("(")[0], f"result={str(answer).lower()}")
    assert call(cam, X2_CaptureOptions()) is answer
    assert qob_emulator.journal() == [line]


# --- the fixed line scan's point map ----------------------------------------------------------


def test_line_scan_point_map_without_argument_is_a_new_object_each_time(cam):
    first, second = cam.GetFixedLineScanPointMap(), cam.GetFixedLineScanPointMap()
    assert type(first) is PyQOB.PointMap and first is not second
    assert qob_emulator.journal() == ["X2::GetFixedLineScanPointMap()"] * 2


@pytest.mark.parametrize("answer", [True, False])
def test_line_scan_into_a_point_map_hands_the_sdk_its_own_handle(cam, answer):
    pm = PyQOB.PointMap()
    set_handle(pm, 5, 7)
    cell = record_address(pm)
    qob_emulator.inject("X2::GetFixedLineScanPointMap", f"result={str(answer).lower()} untouched")
    assert cam.GetFixedLineScanPointMap(pm) is answer
    assert qob_emulator.journal() == ["X2::GetFixedLineScanPointMap(#5:7)"]
    # The object is the one the SDK was given, with the handle it left there.
    assert record_address(pm) == cell
    assert record_bytes(pm, 8) == struct.pack("<II", 5, 7)


# --- what each row hands the SDK --------------------------------------------------------------

JOURNAL = [
    (lambda c, o, t: c.Open(), "X2::Open()"),
    (lambda c, o, t: c.IsOpen(), "X2::IsOpen()"),
    (lambda c, o, t: c.Close(), "X2::Close()"),
    (lambda c, o, t: c.IsValid(), "X2::IsValid()"),
    (lambda c, o, t: c.IsPhysicallyConnected(), "X2::IsPhysicallyConnected()"),
    (lambda c, o, t: c.StopFixedLineScan(), "X2::StopFixedLineScan()"),
    (lambda c, o, t: c.SetBandwidth(0.1), "X2::SetBandwidth(0.100000001)"),
    (lambda c, o, t: c.SetCustomTransformation(t), f"X2::SetCustomTransformation({TRANSFORM})"),
    (lambda c, o, t: c.GetCustomTransformation(), "X2::GetCustomTransformation(out)"),
    (lambda c, o, t: c.GetImage(RIGHT), "X2::GetImage(2)"),
    (lambda c, o, t: c.GetImage(PyQOB.CameraID_NONE), "X2::GetImage(0)"),
    (lambda c, o, t: c.GetPointMap(), "X2::GetPointMap()"),
    (lambda c, o, t: c.GetConfidenceMap(), "X2::GetConfidenceMap()"),
    (lambda c, o, t: c.GetCorrespondMap(), "X2::GetCorrespondMap()"),
    (lambda c, o, t: c.GetDepthMap(), "X2::GetDepthMap()"),
    (lambda c, o, t: c.AutoWhiteBalance(-7, o, R),
     f"X2::AutoWhiteBalance(-7, {OPTIONS}, ROI(1,2,30,40))"),
    (lambda c, o, t: c.GetExtrinsicMatrix(RIGHT), "X2::GetExtrinsicMatrix(2, ptr)"),
    (lambda c, o, t: c.GetIntrinsicParameters(LEFT), "X2::GetIntrinsicParameters(1, ptr, ptr)"),
    (lambda c, o, t: c.GetExposureTimeRange(), "X2::GetExposureTimeRange(ptr, ptr)"),
    (lambda c, o, t: c.GetGainRange(), "X2::GetGainRange(ptr, ptr)"),
    (lambda c, o, t: c.GetGammaRange(), "X2::GetGammaRange(ptr, ptr)"),
    (lambda c, o, t: c.GetCameraTemperature(RIGHT, PyQOB.CameraTempSelector_Sensor),
     "X2::GetCameraTemperature(2, 4, out)"),
    (lambda c, o, t: c.SaveCaptureOptionParameters(o), f"X2::SaveCaptureOptionParameters({OPTIONS})"),
    (lambda c, o, t: c.LoadCaptureOptionParameters(), "X2::LoadCaptureOptionParameters(out)"),
    (lambda c, o, t: c.GetAutoCaptureSetting(), f"X2::GetAutoCaptureSetting({OPTIONS}, ROI(0,0,0,0))"),
    (lambda c, o, t: c.GetAutoCaptureSetting(o, R),
     f"X2::GetAutoCaptureSetting({OPTIONS}, ROI(1,2,30,40))"),
    (lambda c, o, t: c.GetAutoHdrCaptureSetting(roi=R),
     f"X2::GetAutoHdrCaptureSetting({OPTIONS}, ROI(1,2,30,40))"),
    (lambda c, o, t: c.GetAutoNoiseRemovalSetting(o), f"X2::GetAutoNoiseRemovalSetting({OPTIONS})"),
    (lambda c, o, t: c.LoadSettingFromFile('a"é.json'), 'X2::LoadSettingFromFile("a\\"\\xc3\\xa9.json")'),
    (lambda c, o, t: c.SaveSettingToFile(None), "X2::SaveSettingToFile(null)"),
    (lambda c, o, t: c.CheckRoi(R), "X2::CheckRoi(ROI(1,2,30,40))"),
    (lambda c, o, t: c.AutoAdjustRoi(R), "X2::AutoAdjustRoi(ROI(1,2,30,40))"),
    (lambda c, o, t: c.GetRoiRange(), "X2::GetRoiRange(out)"),
    (lambda c, o, t: c.OpenProtectiveCover(), "X2::OpenProtectiveCover()"),
    (lambda c, o, t: c.CloseProtectiveCover(), "X2::CloseProtectiveCover()"),
    (lambda c, o, t: c.ResetProtectiveCover(), "X2::ResetProtectiveCover()"),
    (lambda c, o, t: c.OpenProtectiveCoverAsync(), "X2::OpenProtectiveCoverAsync()"),
    (lambda c, o, t: c.CloseProtectiveCoverAsync(), "X2::CloseProtectiveCoverAsync()"),
    (lambda c, o, t: c.GetProtectiveCoverStatus(), "X2::GetProtectiveCoverStatus(out)"),
]


@pytest.mark.parametrize("call, line", JOURNAL, ids=[line for _, line in JOURNAL])
def test_each_row_makes_exactly_its_sdk_call(cam, call, line):
    call(cam, X2_CaptureOptions(), X2_CustomTransformOptions())
    assert qob_emulator.journal() == [line]


def test_create_takes_the_device_alone(device):
    line = "X2::Create(#{}:{})".format(*struct.unpack("<II", record_bytes(device, 8)))
    assert type(X2.Create(device)) is X2
    X2.Create(device=device)
    with pytest.raises(TypeError):
        X2.Create(device, PyQOB.CameraID_0)
    assert qob_emulator.journal() == [line, line]


def test_the_default_handle_is_all_zero_and_its_check_is_the_sdks():
    camera = X2()
    assert record_bytes(camera, 8) == bytes(8)
    qob_emulator.inject("X2::IsValid", "result=true")
    assert camera.IsValid() is True
    assert camera.IsValid() is False
    assert qob_emulator.journal() == ["X2::IsValid()"] * 2


def test_checking_a_handle_keeps_the_reason_create_failed(device):
    qob_emulator.inject("X2::Create", 'error=-5 message="X2::Create: refused"')
    camera = X2.Create(device)
    assert PyQOB.GetLastError() == -5
    camera.IsValid()
    assert (PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()) == (-5, "X2::Create: refused")


def test_destroy_passes_the_objects_own_handle(cam):
    set_handle(cam, 5, 7)
    assert X2.Destroy(cam) is None
    cam.IsValid()  # the object stays usable
    assert qob_emulator.journal() == ["X2::Destroy(#5:7)", "X2::IsValid()"]


def test_data_handles_and_rois_are_new_objects(cam):
    for call, kind in [(lambda: cam.GetImage(LEFT), PyQOB.Image),
                       (cam.GetPointMap, PyQOB.PointMap),
                       (cam.GetConfidenceMap, PyQOB.ConfidenceMap),
                       (cam.GetCorrespondMap, PyQOB.CorrespondMap),
                       (cam.GetDepthMap, PyQOB.DepthMap),
                       (lambda: cam.AutoAdjustRoi(R), PyQOB.ROI)]:
        first, second = call(), call()
        assert type(first) is kind and first is not second and first is not R


def test_close_returns_none(cam):
    assert cam.Close() is None


# --- arguments that do not convert ------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda c, d: X2.Create(None),
        lambda c, d: X2.Create(d, PyQOB.CameraID_0),
        lambda c, d: X2.Destroy(None),
        lambda c, d: X2.Destroy(PyQOB.X1()),
        lambda c, d: c.Capture(None),
        lambda c, d: c.Capture(PyQOB.X1_CaptureOptions()),
        lambda c, d: c.StartFixedLineScan(None),
        lambda c, d: c.GetFixedLineScanPointMap(None),
        lambda c, d: c.GetFixedLineScanPointMap(PyQOB.Image()),
        lambda c, d: c.Capture2D(),
        lambda c, d: c.Capture2D(None),
        lambda c, d: c.Capture2D(1),
        lambda c, d: c.Capture2D(LEFT, None),
        lambda c, d: c.Capture2D(LEFT, PyQOB.X1_CaptureOptions()),
        lambda c, d: c.SetCustomTransformation(PyQOB.X1_CustomTransformOptions()),
        lambda c, d: c.GetImage(),
        lambda c, d: c.GetImage(2),
        lambda c, d: c.GetExtrinsicMatrix(),
        lambda c, d: c.GetIntrinsicParameters(None),
        lambda c, d: c.GetCameraTemperature(PyQOB.CameraTempSelector_Camera),
        lambda c, d: c.GetCameraTemperature(LEFT, 4),
        lambda c, d: c.AutoWhiteBalance(1, PyQOB.X1_CaptureOptions(), PyQOB.ROI()),
        lambda c, d: c.SaveCaptureOptionParameters(None),
        lambda c, d: c.GetAutoCaptureSetting(PyQOB.X1_CaptureOptions()),
        lambda c, d: c.GetAutoHdrCaptureSetting(roi=None),
    ],
)
def test_arguments_that_do_not_convert_raise_before_any_sdk_call(cam, device, call):
    with pytest.raises(TypeError):
        call(cam, device)
    assert qob_emulator.journal() == []


ARGUMENTS = {
    "Capture": [(X2_CaptureOptions(),), ()],
    "StartFixedLineScan": [(X2_CaptureOptions(),), ()],
    "GetFixedLineScanPointMap": [(), (PyQOB.PointMap(),)],
    "Capture2D": [(LEFT, X2_CaptureOptions()), (LEFT,)],
    "SetBandwidth": [(1.0,)],
    "SetCustomTransformation": [(X2_CustomTransformOptions(),)],
    "GetImage": [(LEFT,)],
    "AutoWhiteBalance": [(1, X2_CaptureOptions(), PyQOB.ROI())],
    "GetExtrinsicMatrix": [(LEFT,)],
    "GetIntrinsicParameters": [(LEFT,)],
    "GetCameraTemperature": [(LEFT, PyQOB.CameraTempSelector_Camera)],
    "SaveCaptureOptionParameters": [(X2_CaptureOptions(),)],
    "GetAutoCaptureSetting": [(X2_CaptureOptions(), PyQOB.ROI()), ()],
    "GetAutoHdrCaptureSetting": [(X2_CaptureOptions(), PyQOB.ROI()), ()],
    "GetAutoNoiseRemovalSetting": [(X2_CaptureOptions(),)],
    "LoadSettingFromFile": [("x.json",)],
    "SaveSettingToFile": [("x.json",)],
    "CheckRoi": [(PyQOB.ROI(),)],
    "AutoAdjustRoi": [(PyQOB.ROI(),)],
}
METHODS = [(name, args) for name in ROWS[2:] for args in ARGUMENTS.get(name, [()])]


@pytest.mark.parametrize("name, args", METHODS, ids=[f"{n}{len(a)}" for n, a in METHODS])
def test_no_method_runs_without_a_camera(cam, name, args):
    getattr(cam, name)(*args)  # the arguments themselves are fine
    qob_emulator.clear_journal()
    for not_a_camera in (None, PyQOB.X1(), X2_CaptureOptions()):
        with pytest.raises(TypeError):
            getattr(X2, name)(not_a_camera, *args)
    assert qob_emulator.journal() == []


# --- results and out-storage ------------------------------------------------------------------

BOOL_ROWS = [
    ("X2::Open", lambda c: c.Open()),
    ("X2::IsOpen", lambda c: c.IsOpen()),
    ("X2::IsPhysicallyConnected", lambda c: c.IsPhysicallyConnected()),
    ("X2::StopFixedLineScan", lambda c: c.StopFixedLineScan()),
    ("X2::SetBandwidth", lambda c: c.SetBandwidth(1.0)),
    ("X2::SetCustomTransformation", lambda c: c.SetCustomTransformation(X2_CustomTransformOptions())),
    ("X2::AutoWhiteBalance", lambda c: c.AutoWhiteBalance(3, X2_CaptureOptions(), PyQOB.ROI())),
    ("X2::SaveCaptureOptionParameters", lambda c: c.SaveCaptureOptionParameters(X2_CaptureOptions())),
    ("X2::LoadSettingFromFile", lambda c: c.LoadSettingFromFile("x.json")),
    ("X2::CheckRoi", lambda c: c.CheckRoi(PyQOB.ROI())),
    ("X2::CloseProtectiveCoverAsync", lambda c: c.CloseProtectiveCoverAsync()),
]


@pytest.mark.parametrize("operation, call", BOOL_ROWS, ids=[op for op, _ in BOOL_ROWS])
@pytest.mark.parametrize("answer", [True, False])
def test_bool_rows_return_the_sdk_result(cam, operation, call, answer):
    qob_emulator.inject(operation, f"result={str(answer).lower()}")
    assert call(cam) is answer


def selection_and_matrix(options):
    assert type(options) is X2_CustomTransformOptions
    return options.coordinate_select, transform_matrix(options)


def roi_range(value):
    assert type(value) is PyQOB.ROIRange
    return [value.x_step, value.y_step, value.width_step, value.height_step, value.width_min,
            value.height_min, value.width_max, value.height_max]


def floats(value):
    assert type(value) is list and all(type(v) is float for v in value)
    return value


PRESETS = [
    ("X2::GetCustomTransformation", lambda c: c.GetCustomTransformation(),
     [(selection_and_matrix, (PyQOB.X2CustomTransformCoordinate.CoordinateSelect_Disabled,
                              [float(r == c) for r in range(4) for c in range(4)]))]),
    ("X2::GetExposureTimeRange", lambda c: c.GetExposureTimeRange(), [(type, int)] * 2),
    ("X2::GetGainRange", lambda c: c.GetGainRange(), [(type, float)] * 2),
    ("X2::GetGammaRange", lambda c: c.GetGammaRange(), [(type, float)] * 2),
    ("X2::GetCameraTemperature",
     lambda c: c.GetCameraTemperature(RIGHT, PyQOB.CameraTempSelector_Camera), [(type, float)]),
    # Zeros, unlike X1, which presets the identity.
    ("X2::GetExtrinsicMatrix", lambda c: c.GetExtrinsicMatrix(LEFT), [(floats, [0.0] * 16)]),
    ("X2::GetIntrinsicParameters", lambda c: c.GetIntrinsicParameters(RIGHT),
     [(floats, [0.0] * 9), (floats, [0.0] * 5)]),
    ("X2::LoadCaptureOptionParameters", lambda c: c.LoadCaptureOptionParameters(),
     [(fields, DEFAULTS)]),
    ("X2::GetRoiRange", lambda c: c.GetRoiRange(), [(roi_range, [0] * 8)]),
    ("X2::GetProtectiveCoverStatus", lambda c: c.GetProtectiveCoverStatus(),
     [(lambda s: (type(s), s),
       (PyQOB.ProtectiveCoverStatus, PyQOB.ProtectiveCoverStatus.ProtectiveCoverStatus_Unknown))]),
]


@pytest.mark.parametrize("operation, call, expected", PRESETS, ids=[op for op, _, _ in PRESETS])
@pytest.mark.parametrize("answer", [True, False])
def test_status_tuples_carry_the_preset_out_values_when_the_sdk_writes_none(
        cam, operation, call, expected, answer):
    qob_emulator.inject(operation, f"result={str(answer).lower()} untouched")
    result = call(cam)
    assert type(result) is tuple and len(result) == 1 + len(expected)
    assert result[0] is answer
    for value, (convert, want) in zip(result[1:], expected):
        if convert is type:  # a scalar preset to zero
            assert type(value) is want and value == 0
        else:
            assert convert(value) == want


# --- defaults and the tuning calls ------------------------------------------------------------

TUNING = ["GetAutoCaptureSetting", "GetAutoHdrCaptureSetting", "GetAutoNoiseRemovalSetting"]


def default_object(function, parameter):
    """The default object a row shows in its signature: the very object calls share."""
    found = re.findall(parameter + r": PyQOB\.\w+ = <PyQOB\.\w+ object at (0x[0-9a-f]+)>",
                       function.__doc__)
    assert len(found) == 1
    return ctypes.cast(int(found[0], 16), ctypes.py_object).value


def test_each_defaulted_parameter_has_its_own_object_made_once():
    options = [default_object(f, "opts") for f in (X2.Capture2D, X2.GetAutoCaptureSetting,
                                                     X2.GetAutoHdrCaptureSetting)]
    rois = [default_object(f, "roi") for f in (X2.GetAutoCaptureSetting,
                                               X2.GetAutoHdrCaptureSetting)]
    assert all(type(o) is X2_CaptureOptions for o in options)
    assert all(type(r) is PyQOB.ROI for r in rois)
    assert len({id(o) for o in options}) == 3 and len({id(r) for r in rois}) == 2
    assert default_object(X2.Capture2D, "opts") is options[0]  # the same one every time
    # None of them is an X1 default.
    x1 = {id(default_object(f, "opts")) for f in (PyQOB.X1.Capture2D,
                                                  PyQOB.X1.GetAutoCaptureSetting)}
    assert not x1 & {id(o) for o in options}


@pytest.mark.parametrize("name", TUNING)
@pytest.mark.parametrize("answer", [True, False])
def test_tuning_leaves_its_argument_alone_and_returns_a_new_record(cam, name, answer):
    opts = changed_options()
    before = fields(opts)
    qob_emulator.inject(f"X2::{name}", f"result={str(answer).lower()} untouched")
    ok, tuned = getattr(cam, name)(opts)
    assert ok is answer
    assert type(tuned) is X2_CaptureOptions and tuned is not opts
    assert fields(tuned) == before  # a copy of what was passed, since the SDK wrote nothing
    tuned.line_scanner_laser_position = 5
    assert fields(opts) == before


@pytest.mark.parametrize("name", TUNING[:2])
def test_tuning_without_arguments_starts_from_the_shared_defaults_and_never_returns_them(
        cam, name):
    shared = default_object(getattr(X2, name), "opts")
    qob_emulator.inject(f"X2::{name}", "untouched times=2")
    first = getattr(cam, name)()[1]
    assert first is not shared
    first.exposure_time_3d = 5
    first.roi.width = 9
    assert first.SetHDRScanTimesContent(1, 8)
    second = getattr(cam, name)()[1]
    assert second is not first and fields(second) == DEFAULTS
    assert fields(shared) == DEFAULTS


def test_out_storage_is_fresh_for_every_call(cam):
    qob_emulator.inject("X2::LoadCaptureOptionParameters", "untouched times=2")
    first = cam.LoadCaptureOptionParameters()[1]
    first.line_scanner_scan_time_ms = 99
    assert fields(cam.LoadCaptureOptionParameters()[1]) == DEFAULTS
    qob_emulator.inject("X2::GetExtrinsicMatrix", "untouched times=2")
    cam.GetExtrinsicMatrix(LEFT)[1][0] = 7.0
    assert cam.GetExtrinsicMatrix(LEFT)[1] == [0.0] * 16


# --- the GIL ----------------------------------------------------------------------------------

GIL_ROWS = [
    ("X2::Create", lambda c, d: X2.Create(d)),
    ("X2::Destroy", lambda c, d: X2.Destroy(c)),
    ("X2::IsValid", lambda c, d: c.IsValid()),
    ("X2::Close", lambda c, d: c.Close()),
    ("X2::Capture", lambda c, d: c.Capture()),
    ("X2::StartFixedLineScan", lambda c, d: c.StartFixedLineScan(X2_CaptureOptions())),
    ("X2::GetFixedLineScanPointMap", lambda c, d: c.GetFixedLineScanPointMap()),
    ("X2::GetFixedLineScanPointMap", lambda c, d: c.GetFixedLineScanPointMap(PyQOB.PointMap())),
    ("X2::StopFixedLineScan", lambda c, d: c.StopFixedLineScan()),
    ("X2::Capture2D", lambda c, d: c.Capture2D(RIGHT)),
    ("X2::GetCustomTransformation", lambda c, d: c.GetCustomTransformation()),
    ("X2::GetImage", lambda c, d: c.GetImage(LEFT)),
    ("X2::GetCorrespondMap", lambda c, d: c.GetCorrespondMap()),
    ("X2::GetExtrinsicMatrix", lambda c, d: c.GetExtrinsicMatrix(RIGHT)),
    ("X2::GetCameraTemperature",
     lambda c, d: c.GetCameraTemperature(LEFT, PyQOB.CameraTempSelector_Camera)),
    ("X2::GetAutoNoiseRemovalSetting", lambda c, d: c.GetAutoNoiseRemovalSetting(X2_CaptureOptions())),
    ("X2::SaveSettingToFile", lambda c, d: c.SaveSettingToFile("x.json")),
    ("X2::GetRoiRange", lambda c, d: c.GetRoiRange()),
    ("X2::OpenProtectiveCoverAsync", lambda c, d: c.OpenProtectiveCoverAsync()),
]


@pytest.mark.parametrize("operation, call", GIL_ROWS, ids=[f"{op}-{i}" for i, (op, _) in
                                                            enumerate(GIL_ROWS)])
def test_rows_release_the_gil(cam, device, operation, call):
    assert releases_gil(operation, lambda: call(cam, device))


def test_constructor_releases_the_gil():
    assert releases_gil_without_sdk(X2)
