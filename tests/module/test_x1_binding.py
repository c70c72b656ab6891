"""The X1 class as a binding: its rows and their order, overloads, defaults, the out-storage it
presets, what it hands the SDK (through the journal) and the GIL. The camera's own behaviour is
tested with the camera."""

import ctypes
import re

import pytest

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions, X1_CustomTransformOptions
from support.cameras import option_fields
from support.records import record_address, record_bytes, transform_matrix
from support.threads import releases_gil, releases_gil_without_sdk, run_concurrently

IDENTITY = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]
OPTIONS = "X1::CaptureOptions"
TRANSFORM = "X1::CustomTransformOptions"

ROWS = [
    "Create", "Destroy", "Open", "IsOpen", "Close", "IsValid", "IsPhysicallyConnected", "Capture",
    "Capture2D", "SetBandwidth", "SetCustomTransformation", "GetCustomTransformation", "GetImage",
    "GetExposureTimeRange", "GetGainRange", "GetGammaRange", "GetCameraTemperature", "GetDepthMap",
    "GetPointMap", "GetConfidenceMap", "SetBalanceRatio", "GetBalanceRatio", "GetBalanceRange",
    "AutoWhiteBalance", "GetExtrinsicMatrix", "GetIntrinsicParameters",
    "SaveCaptureOptionParameters", "LoadCaptureOptionParameters", "GetAutoCaptureSetting",
    "GetAutoHdrCaptureSetting", "GetAutoNoiseRemovalSetting", "LoadSettingFromFile",
    "SaveSettingToFile", "CheckRoi", "AutoAdjustRoi", "GetRoiRange", "OpenProtectiveCover",
    "CloseProtectiveCover", "ResetProtectiveCover", "OpenProtectiveCoverAsync",
    "CloseProtectiveCoverAsync", "GetProtectiveCoverStatus",
]


@pytest.fixture(autouse=True)
def _files_land_in_tmp_path(tmp_path, monkeypatch):
    """Setting files named by the tests are written by the SDK: keep them out of the checkout."""
    monkeypatch.chdir(tmp_path)


@pytest.fixture
def device():
    assert PyQOB.SystemInit()
    _, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    qob_emulator.clear_journal()
    return devices[0]


@pytest.fixture
def cam(device):
    camera = X1.Create(device)
    qob_emulator.clear_journal()
    return camera



DEFAULTS = option_fields(X1_CaptureOptions())


def changed_options():
    opts = X1_CaptureOptions()
    opts.exposure_time_3d = 77
    opts.capture_mode = PyQOB.CaptureMode_Fast
    opts.roi.width = 64
    assert opts.SetHDRScanTimesContent(0, 3)
    return opts


# --- rows and overloads -----------------------------------------------------------------------


def test_rows_are_registered_in_order():
    assert [n for n in vars(X1) if not n.startswith("_")] == ROWS
    assert "__init__" in vars(X1)
    assert isinstance(vars(X1)["Create"], staticmethod)
    assert isinstance(vars(X1)["Destroy"], staticmethod)


def test_capture_overloads_in_registration_order():
    lines = [l for l in X1.Capture.__doc__.splitlines() if re.match(r"\d\. ", l)]
    assert lines == ["1. Capture(self: PyQOB.X1, arg0: PyQOB.X1_CaptureOptions) -> bool",
                     "2. Capture(self: PyQOB.X1) -> bool"]
    lines = [l for l in X1.Capture2D.__doc__.splitlines() if re.match(r"\d\. ", l)]
    assert re.fullmatch(r"1\. Capture2D\(self: PyQOB\.X1, opts: PyQOB\.X1_CaptureOptions = "
                        r"<PyQOB\.X1_CaptureOptions object at 0x[0-9a-f]+>\) -> bool", lines[0])
    assert lines[1] == "2. Capture2D(self: PyQOB.X1) -> bool"


@pytest.mark.parametrize(
    "call, line",
    [
        (lambda c, o: c.Capture(o), f"X1::Capture({OPTIONS})"),
        (lambda c, o: c.Capture(), "X1::Capture()"),
        (lambda c, o: c.Capture2D(), f"X1::Capture2D({OPTIONS})"),  # the defaulted row serves it
        (lambda c, o: c.Capture2D(o), f"X1::Capture2D({OPTIONS})"),
        (lambda c, o: c.Capture2D(opts=o), f"X1::Capture2D({OPTIONS})"),
    ],
    ids=["Capture(opts)", "Capture()", "Capture2D()", "Capture2D(opts)", "Capture2D(opts=)"],
)
def test_capture_overload_choice(cam, call, line):
    qob_emulator.inject(line.split("(")[0], "result=true")
    assert call(cam, X1_CaptureOptions()) is True
    assert qob_emulator.journal() == [line]


# --- what each row hands the SDK --------------------------------------------------------------

R = PyQOB.ROI(1, 2, 30, 40)

JOURNAL = [
    (lambda c, o, t: c.Open(), "X1::Open()"),
    (lambda c, o, t: c.IsOpen(), "X1::IsOpen()"),
    (lambda c, o, t: c.Close(), "X1::Close()"),
    (lambda c, o, t: c.IsValid(), "X1::IsValid()"),
    (lambda c, o, t: c.IsPhysicallyConnected(), "X1::IsPhysicallyConnected()"),
    (lambda c, o, t: c.SetBandwidth(0.1), "X1::SetBandwidth(0.100000001)"),
    (lambda c, o, t: c.SetBandwidth(3), "X1::SetBandwidth(3)"),
    (lambda c, o, t: c.SetCustomTransformation(t), f"X1::SetCustomTransformation({TRANSFORM})"),
    (lambda c, o, t: c.GetCustomTransformation(), "X1::GetCustomTransformation(out)"),
    (lambda c, o, t: c.GetImage(), "X1::GetImage()"),
    (lambda c, o, t: c.GetExposureTimeRange(), "X1::GetExposureTimeRange(ptr, ptr)"),
    (lambda c, o, t: c.GetGainRange(), "X1::GetGainRange(ptr, ptr)"),
    (lambda c, o, t: c.GetGammaRange(), "X1::GetGammaRange(ptr, ptr)"),
    (lambda c, o, t: c.GetCameraTemperature(PyQOB.CameraTempSelector_Sensor),
     "X1::GetCameraTemperature(4, out)"),
    (lambda c, o, t: c.GetDepthMap(), "X1::GetDepthMap()"),
    (lambda c, o, t: c.GetPointMap(), "X1::GetPointMap()"),
    (lambda c, o, t: c.GetConfidenceMap(), "X1::GetConfidenceMap()"),
    (lambda c, o, t: c.SetBalanceRatio(PyQOB.BalanceSelector_Blue, 1.25),
     "X1::SetBalanceRatio(3, 1.25)"),
    (lambda c, o, t: c.GetBalanceRatio(PyQOB.BalanceSelector_Red), "X1::GetBalanceRatio(1, ptr)"),
    (lambda c, o, t: c.GetBalanceRange(PyQOB.BalanceSelector_Green),
     "X1::GetBalanceRange(2, ptr, ptr)"),
    (lambda c, o, t: c.AutoWhiteBalance(-7, o, R),
     f"X1::AutoWhiteBalance(-7, {OPTIONS}, ROI(1,2,30,40))"),
    (lambda c, o, t: c.GetExtrinsicMatrix(), "X1::GetExtrinsicMatrix(ptr)"),
    (lambda c, o, t: c.GetIntrinsicParameters(), "X1::GetIntrinsicParameters(ptr, ptr)"),
    (lambda c, o, t: c.SaveCaptureOptionParameters(o), f"X1::SaveCaptureOptionParameters({OPTIONS})"),
    (lambda c, o, t: c.LoadCaptureOptionParameters(), "X1::LoadCaptureOptionParameters(out)"),
    (lambda c, o, t: c.GetAutoCaptureSetting(), f"X1::GetAutoCaptureSetting({OPTIONS}, ROI(0,0,0,0))"),
    (lambda c, o, t: c.GetAutoCaptureSetting(o, R),
     f"X1::GetAutoCaptureSetting({OPTIONS}, ROI(1,2,30,40))"),
    (lambda c, o, t: c.GetAutoHdrCaptureSetting(roi=R),
     f"X1::GetAutoHdrCaptureSetting({OPTIONS}, ROI(1,2,30,40))"),
    (lambda c, o, t: c.GetAutoHdrCaptureSetting(opts=o),
     f"X1::GetAutoHdrCaptureSetting({OPTIONS}, ROI(0,0,0,0))"),
    (lambda c, o, t: c.GetAutoNoiseRemovalSetting(o), f"X1::GetAutoNoiseRemovalSetting({OPTIONS})"),
    (lambda c, o, t: c.LoadSettingFromFile('a"\\é.json'),
     'X1::LoadSettingFromFile("a\\"\\\\\\xc3\\xa9.json")'),
    (lambda c, o, t: c.LoadSettingFromFile(None), "X1::LoadSettingFromFile(null)"),
    (lambda c, o, t: c.SaveSettingToFile("settings.json"), 'X1::SaveSettingToFile("settings.json")'),
    (lambda c, o, t: c.SaveSettingToFile(None), "X1::SaveSettingToFile(null)"),
    (lambda c, o, t: c.CheckRoi(R), "X1::CheckRoi(ROI(1,2,30,40))"),
    (lambda c, o, t: c.AutoAdjustRoi(R), "X1::AutoAdjustRoi(ROI(1,2,30,40))"),
    (lambda c, o, t: c.GetRoiRange(), "X1::GetRoiRange(out)"),
    (lambda c, o, t: c.OpenProtectiveCover(), "X1::OpenProtectiveCover()"),
    (lambda c, o, t: c.CloseProtectiveCover(), "X1::CloseProtectiveCover()"),
    (lambda c, o, t: c.ResetProtectiveCover(), "X1::ResetProtectiveCover()"),
    (lambda c, o, t: c.OpenProtectiveCoverAsync(), "X1::OpenProtectiveCoverAsync()"),
    (lambda c, o, t: c.CloseProtectiveCoverAsync(), "X1::CloseProtectiveCoverAsync()"),
    (lambda c, o, t: c.GetProtectiveCoverStatus(), "X1::GetProtectiveCoverStatus(out)"),
]


@pytest.mark.parametrize("call, line", JOURNAL, ids=[line for _, line in JOURNAL])
def test_each_row_makes_exactly_its_sdk_call(cam, call, line):
    call(cam, X1_CaptureOptions(), X1_CustomTransformOptions())
    assert qob_emulator.journal() == [line]


def test_create_passes_the_device_and_camera_id(device):
    X1.Create(device)
    X1.Create(device, PyQOB.CameraID_2)
    X1.Create(device=device, camid=PyQOB.CameraID_Right)
    assert qob_emulator.journal() == ["X1::Create(#1:1, 1)", "X1::Create(#1:1, 4)",
                                      "X1::Create(#1:1, 2)"]


def test_create_returns_a_new_object_each_time(device):
    first, second = X1.Create(device), X1.Create(device)
    assert type(first) is X1 and first is not second


def test_the_default_handle_is_all_zero():
    camera = X1()
    assert record_bytes(camera, 8) == bytes(8)
    qob_emulator.inject("X1::IsValid", "result=true")
    assert camera.IsValid() is True  # the SDK's verdict, whatever it is
    assert qob_emulator.journal() == ["X1::IsValid()"]


def test_destroy_passes_the_objects_own_handle(cam):
    ctypes.memmove(record_address(cam), (ctypes.c_uint32 * 2)(5, 7), 8)
    assert X1.Destroy(cam) is None
    assert qob_emulator.journal() == ["X1::Destroy(#5:7)"]
    cam.IsValid()  # the object stays usable
    assert qob_emulator.journal()[-1] == "X1::IsValid()"


def test_data_handles_are_new_objects(cam):
    for getter, kind in [("GetImage", PyQOB.Image), ("GetDepthMap", PyQOB.DepthMap),
                         ("GetPointMap", PyQOB.PointMap),
                         ("GetConfidenceMap", PyQOB.ConfidenceMap)]:
        first, second = getattr(cam, getter)(), getattr(cam, getter)()
        assert type(first) is kind and first is not second


def test_auto_adjust_roi_returns_a_new_roi(cam):
    roi = PyQOB.ROI(1, 2, 3, 4)
    adjusted = cam.AutoAdjustRoi(roi)
    assert type(adjusted) is PyQOB.ROI and adjusted is not roi
    assert (roi.x, roi.y, roi.width, roi.height) == (1, 2, 3, 4)


@pytest.mark.parametrize(
    "call",
    [
        lambda c, d: c.Capture(None),
        lambda c, d: c.Capture2D(None),
        lambda c, d: c.Capture(PyQOB.ROI()),
        lambda c, d: c.Capture(opts=X1_CaptureOptions()),
        lambda c, d: X1.Create(None),
        lambda c, d: X1.Create(d, 1),
        lambda c, d: X1.Create(d, PyQOB.CaptureMode_Fast),
        lambda c, d: X1.Destroy(None),
        lambda c, d: X1.Destroy(d),
        lambda c, d: X1.Open(None),
        lambda c, d: c.SetBandwidth("1"),
        lambda c, d: c.SetBandwidth(bandwidth=1.0),
        lambda c, d: c.SetCustomTransformation(None),
        lambda c, d: c.SetCustomTransformation(X1_CaptureOptions()),
        lambda c, d: c.GetCameraTemperature(4),
        lambda c, d: c.SetBalanceRatio(PyQOB.BalanceSelector_Red),
        lambda c, d: c.AutoWhiteBalance(1.5, X1_CaptureOptions(), PyQOB.ROI()),
        lambda c, d: c.AutoWhiteBalance(2**31, X1_CaptureOptions(), PyQOB.ROI()),
        lambda c, d: c.AutoWhiteBalance(1, X1_CaptureOptions(), None),
        lambda c, d: c.SaveCaptureOptionParameters(None),
        lambda c, d: c.GetAutoCaptureSetting(None),
        lambda c, d: c.GetAutoCaptureSetting(roi=None),
        lambda c, d: c.GetAutoNoiseRemovalSetting(),
        lambda c, d: c.CheckRoi(None),
        lambda c, d: c.AutoAdjustRoi((0, 0, 1, 1)),
        lambda c, d: c.Open(1),
    ],
)
def test_arguments_that_do_not_convert_raise_type_error_before_any_sdk_call(cam, device, call):
    with pytest.raises(TypeError):
        call(cam, device)
    assert qob_emulator.journal() == []


ARGUMENTS = {
    "Capture": [(X1_CaptureOptions(),), ()],
    "Capture2D": [(X1_CaptureOptions(),), ()],
    "SetBandwidth": [(1.0,)],
    "SetCustomTransformation": [(X1_CustomTransformOptions(),)],
    "GetCameraTemperature": [(PyQOB.CameraTempSelector_Camera,)],
    "SetBalanceRatio": [(PyQOB.BalanceSelector_Red, 1.0)],
    "GetBalanceRatio": [(PyQOB.BalanceSelector_Red,)],
    "GetBalanceRange": [(PyQOB.BalanceSelector_Red,)],
    "AutoWhiteBalance": [(1, X1_CaptureOptions(), PyQOB.ROI())],
    "SaveCaptureOptionParameters": [(X1_CaptureOptions(),)],
    "GetAutoCaptureSetting": [(X1_CaptureOptions(), PyQOB.ROI()), ()],
    "GetAutoHdrCaptureSetting": [(X1_CaptureOptions(), PyQOB.ROI()), ()],
    "GetAutoNoiseRemovalSetting": [(X1_CaptureOptions(),)],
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
    with pytest.raises(TypeError):
        getattr(X1, name)(None, *args)
    with pytest.raises(TypeError):
        getattr(X1, name)(X1_CaptureOptions(), *args)
    assert qob_emulator.journal() == []


# --- results and out-storage ------------------------------------------------------------------

BOOL_ROWS = [
    ("X1::Open", lambda c: c.Open()),
    ("X1::IsOpen", lambda c: c.IsOpen()),
    ("X1::IsValid", lambda c: c.IsValid()),
    ("X1::IsPhysicallyConnected", lambda c: c.IsPhysicallyConnected()),
    ("X1::Capture", lambda c: c.Capture()),
    ("X1::SetBandwidth", lambda c: c.SetBandwidth(1.0)),
    ("X1::SetCustomTransformation", lambda c: c.SetCustomTransformation(X1_CustomTransformOptions())),
    ("X1::SetBalanceRatio", lambda c: c.SetBalanceRatio(PyQOB.BalanceSelector_Red, 1.0)),
    ("X1::AutoWhiteBalance", lambda c: c.AutoWhiteBalance(3, X1_CaptureOptions(), PyQOB.ROI())),
    ("X1::SaveCaptureOptionParameters", lambda c: c.SaveCaptureOptionParameters(X1_CaptureOptions())),
    ("X1::LoadSettingFromFile", lambda c: c.LoadSettingFromFile("x.json")),
    ("X1::SaveSettingToFile", lambda c: c.SaveSettingToFile("x.json")),
    ("X1::CheckRoi", lambda c: c.CheckRoi(PyQOB.ROI())),
    ("X1::OpenProtectiveCover", lambda c: c.OpenProtectiveCover()),
    ("X1::CloseProtectiveCover", lambda c: c.CloseProtectiveCover()),
    ("X1::ResetProtectiveCover", lambda c: c.ResetProtectiveCover()),
    ("X1::OpenProtectiveCoverAsync", lambda c: c.OpenProtectiveCoverAsync()),
    ("X1::CloseProtectiveCoverAsync", lambda c: c.CloseProtectiveCoverAsync()),
]


@pytest.mark.parametrize("operation, call", BOOL_ROWS, ids=[op for op, _ in BOOL_ROWS])
@pytest.mark.parametrize("answer", [True, False])
def test_bool_rows_return_the_sdk_result(cam, operation, call, answer):
    qob_emulator.inject(operation, f"result={str(answer).lower()}")
    assert call(cam) is answer


def test_close_returns_none(cam):
    assert cam.Close() is None


def matrix_and_selection(options):
    assert type(options) is X1_CustomTransformOptions
    return options.coordinate_select, transform_matrix(options)


def zero_range(value):
    assert type(value) is PyQOB.ROIRange
    return [value.x_step, value.y_step, value.width_step, value.height_step, value.width_min,
            value.height_min, value.width_max, value.height_max]


PRESETS = [
    ("X1::GetCustomTransformation", lambda c: c.GetCustomTransformation(),
     [(matrix_and_selection, (PyQOB.X1CustomTransformCoordinate.CoordinateSelect_Disabled,
                              IDENTITY))]),
    ("X1::GetExposureTimeRange", lambda c: c.GetExposureTimeRange(), [int, int]),
    ("X1::GetGainRange", lambda c: c.GetGainRange(), [float, float]),
    ("X1::GetGammaRange", lambda c: c.GetGammaRange(), [float, float]),
    ("X1::GetCameraTemperature", lambda c: c.GetCameraTemperature(PyQOB.CameraTempSelector_Camera),
     [float]),
    ("X1::GetBalanceRatio", lambda c: c.GetBalanceRatio(PyQOB.BalanceSelector_Blue), [float]),
    ("X1::GetBalanceRange", lambda c: c.GetBalanceRange(PyQOB.BalanceSelector_Blue),
     [float, float]),
    ("X1::GetExtrinsicMatrix", lambda c: c.GetExtrinsicMatrix(), [(list, IDENTITY)]),
    ("X1::GetIntrinsicParameters", lambda c: c.GetIntrinsicParameters(),
     [(list, [0.0] * 9), (list, [0.0] * 5)]),
    ("X1::LoadCaptureOptionParameters", lambda c: c.LoadCaptureOptionParameters(),
     [(option_fields, DEFAULTS)]),
    ("X1::GetRoiRange", lambda c: c.GetRoiRange(), [(zero_range, [0] * 8)]),
    ("X1::GetProtectiveCoverStatus", lambda c: c.GetProtectiveCoverStatus(),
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
    for value, want in zip(result[1:], expected):
        if isinstance(want, type):  # a scalar preset to zero
            assert type(value) is want and value == 0
        else:
            convert, plain = want
            if convert is list:
                assert type(value) is list and all(type(v) is float for v in value)
                assert value == plain
            else:
                assert convert(value) == plain


def test_out_storage_is_fresh_for_every_call(cam):
    qob_emulator.inject("X1::LoadCaptureOptionParameters", "untouched times=2")
    first = cam.LoadCaptureOptionParameters()[1]
    first.exposure_time_2d = 99
    second = cam.LoadCaptureOptionParameters()[1]
    assert second is not first and option_fields(second) == DEFAULTS
    matrix = cam.GetExtrinsicMatrix()[1]
    matrix[0] = 7.0
    qob_emulator.inject("X1::GetExtrinsicMatrix", "untouched")
    assert cam.GetExtrinsicMatrix()[1] == IDENTITY


# --- the tuning calls work on copies -----------------------------------------------------------

TUNING = ["GetAutoCaptureSetting", "GetAutoHdrCaptureSetting", "GetAutoNoiseRemovalSetting"]


@pytest.mark.parametrize("name", TUNING)
@pytest.mark.parametrize("answer", [True, False])
def test_tuning_leaves_its_argument_alone_and_returns_a_new_record(cam, name, answer):
    opts = changed_options()
    before = option_fields(opts)
    qob_emulator.inject(f"X1::{name}", f"result={str(answer).lower()} untouched")
    ok, tuned = getattr(cam, name)(opts)
    assert ok is answer
    assert type(tuned) is X1_CaptureOptions and tuned is not opts
    assert option_fields(tuned) == before  # a copy of what was passed, since the SDK wrote nothing
    assert option_fields(opts) == before
    tuned.exposure_time_3d = 5
    assert opts.exposure_time_3d == 77


@pytest.mark.parametrize("name", TUNING[:2])
def test_tuning_without_arguments_always_starts_from_the_defaults(cam, name):
    qob_emulator.inject(f"X1::{name}", "untouched times=2")
    first = getattr(cam, name)()[1]
    first.exposure_time_3d = 5
    first.roi.width = 9
    first.SetHDRGainContent(1, 3.0)
    second = getattr(cam, name)()[1]
    assert second is not first
    assert option_fields(second) == DEFAULTS


def test_three_separate_default_records():
    # Each defaulted row shows its own default object.
    def default_address(function, parameter):
        match = re.search(parameter + r": PyQOB\.\w+ = <PyQOB\.\w+ object at (0x[0-9a-f]+)>",
                          function.__doc__)
        return match.group(1)

    options = {default_address(f, "opts") for f in (X1.Capture2D, X1.GetAutoCaptureSetting,
                                                    X1.GetAutoHdrCaptureSetting)}
    rois = {default_address(f, "roi") for f in (X1.GetAutoCaptureSetting,
                                                X1.GetAutoHdrCaptureSetting)}
    assert len(options) == 3 and len(rois) == 2


# --- the GIL and threads ----------------------------------------------------------------------

GIL_ROWS = [
    ("X1::Create", lambda c, d: X1.Create(d)),
    ("X1::Destroy", lambda c, d: X1.Destroy(c)),
    ("X1::Open", lambda c, d: c.Open()),
    ("X1::Close", lambda c, d: c.Close()),
    ("X1::Capture", lambda c, d: c.Capture(X1_CaptureOptions())),
    ("X1::Capture2D", lambda c, d: c.Capture2D()),
    ("X1::GetCustomTransformation", lambda c, d: c.GetCustomTransformation()),
    ("X1::GetPointMap", lambda c, d: c.GetPointMap()),
    ("X1::GetCameraTemperature", lambda c, d: c.GetCameraTemperature(PyQOB.CameraTempSelector_Camera)),
    ("X1::GetIntrinsicParameters", lambda c, d: c.GetIntrinsicParameters()),
    ("X1::GetAutoHdrCaptureSetting", lambda c, d: c.GetAutoHdrCaptureSetting()),
    ("X1::LoadSettingFromFile", lambda c, d: c.LoadSettingFromFile("x.json")),
    ("X1::AutoAdjustRoi", lambda c, d: c.AutoAdjustRoi(PyQOB.ROI())),
    ("X1::GetProtectiveCoverStatus", lambda c, d: c.GetProtectiveCoverStatus()),
]


@pytest.mark.parametrize("operation, call", GIL_ROWS, ids=[op for op, _ in GIL_ROWS])
def test_rows_release_the_gil(cam, device, operation, call):
    assert releases_gil(operation, lambda: call(cam, device))


def test_constructor_releases_the_gil():
    assert releases_gil_without_sdk(X1)


def test_many_threads_on_one_camera(cam):
    opts = changed_options()

    def work(i):
        for _ in range(100):
            cam.Capture(opts)
            assert len(cam.GetExtrinsicMatrix()[1]) == 16
            assert cam.GetAutoCaptureSetting(opts)[1] is not opts
            cam.GetPointMap()

    run_concurrently(work, 4)
    assert option_fields(opts)["exposure_time_3d"] == 77
    assert len(qob_emulator.journal()) == 4 * 100 * 4
