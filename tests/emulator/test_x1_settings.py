"""What an X1 keeps: capture options saved on the device, and the settings file."""

import json
import os

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions, X1_CustomTransformOptions
from support.cameras import error, listed_devices, option_fields

SMALL = {"width": 320, "height": 256}
DEVICES = [
    {"model": "X1", "serial": "SET-A", "resolution": SMALL},
    {"model": "X1", "serial": "SET-B", "resolution": SMALL},
]




def custom_options():
    opts = X1_CaptureOptions()
    opts.exposure_time_3d = 42
    opts.exposure_time_2d = 7
    opts.gain_2d = 0.1
    opts.gamma_3d = 1.5
    opts.capture_mode = PyQOB.CaptureMode_Robust
    opts.smoothness = PyQOB.SmoothnessLevel_Strong
    opts.roi = PyQOB.ROI(8, 2, 64, 64)
    opts.truncate_z_min = 250.5
    opts.calc_normal = True
    opts.calc_normal_radius = 9
    opts.hdr_exposure_times = 2
    assert opts.SetHDRExposureTimeContent(1, 33) and opts.SetHDRGainContent(0, 2.5)
    assert opts.SetHDRScanTimesContent(1, 3) and opts.SetHDRProjectorBrightnessContent(1, 99)
    return opts


@pytest.fixture
def devices():
    return listed_devices(DEVICES)


@pytest.fixture
def cam(devices):
    return X1.Create(devices[0])


# --- capture options saved on the device ------------------------------------------------------


def test_nothing_saved(cam):
    ok, opts = cam.LoadCaptureOptionParameters()
    assert ok is False
    assert error() == (-4, "X1::LoadCaptureOptionParameters: no capture options are saved on "
                           "this device")
    assert option_fields(opts) == option_fields(X1_CaptureOptions())


def test_saved_options_survive_close_open_and_destroy_create(devices, cam):
    saved = custom_options()
    assert cam.SaveCaptureOptionParameters(saved)
    cam.Open()
    cam.Close()
    assert option_fields(cam.LoadCaptureOptionParameters()[1]) == option_fields(saved)
    X1.Destroy(cam)
    again = X1.Create(devices[0])
    ok, loaded = again.LoadCaptureOptionParameters()
    assert ok and option_fields(loaded) == option_fields(saved)
    PyQOB.SystemShutdown()
    PyQOB.SystemInit()
    assert option_fields(again.LoadCaptureOptionParameters()[1]) == option_fields(saved)


def test_saved_options_belong_to_their_device(devices, cam):
    assert cam.SaveCaptureOptionParameters(custom_options())
    other = X1.Create(devices[1])
    assert other.LoadCaptureOptionParameters()[0] is False


@pytest.mark.parametrize("forget", [qob_emulator.reset,
                                    lambda: qob_emulator.configure(DEVICES)])
def test_reset_and_configuration_forget_saved_options(cam, forget):
    assert cam.SaveCaptureOptionParameters(custom_options())
    forget()
    PyQOB.SystemInit()
    camera = X1.Create(PyQOB.SystemFindDevice("SET-A" if forget is not qob_emulator.reset
                                              else "QX1A23040017"))
    assert camera.LoadCaptureOptionParameters()[0] is False


def test_a_refused_save_keeps_what_was_saved(cam):
    assert cam.SaveCaptureOptionParameters(custom_options())
    bad = X1_CaptureOptions()
    bad.gain_3d = 25.0
    assert cam.SaveCaptureOptionParameters(bad) is False
    assert error() == (-7, "X1::SaveCaptureOptionParameters: gain_3d 25 is outside 0 to 20")
    assert option_fields(cam.LoadCaptureOptionParameters()[1]) == option_fields(custom_options())


def test_load_untouched_leaves_the_defaults(cam):
    cam.SaveCaptureOptionParameters(custom_options())
    qob_emulator.inject("X1::LoadCaptureOptionParameters", "untouched")
    ok, opts = cam.LoadCaptureOptionParameters()
    assert ok and option_fields(opts) == option_fields(X1_CaptureOptions())


# --- settings file ----------------------------------------------------------------------------


def configure_everything(camera):
    assert camera.SetBalanceRatio(PyQOB.BalanceSelector_Red, 1.25)
    assert camera.SetBalanceRatio(PyQOB.BalanceSelector_Blue, 0.75)
    assert camera.SetBandwidth(123.5)
    transform = X1_CustomTransformOptions()
    transform.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_Camera
    transform.SetTransform(np.arange(16.0).reshape(4, 4))
    assert camera.SetCustomTransformation(transform)
    assert camera.SaveCaptureOptionParameters(custom_options())


def test_settings_file_content(tmp_path, cam):
    configure_everything(cam)
    name = tmp_path / "settings.json"
    assert cam.SaveSettingToFile(str(name))
    assert os.listdir(tmp_path) == ["settings.json"]  # no temporary file left behind
    doc = json.loads(name.read_text())
    assert list(doc) == ["format", "version", "model", "serial", "white_balance",
                         "bandwidth_mb_s", "custom_transform", "capture_options"]
    assert (doc["format"], doc["version"], doc["model"], doc["serial"]) == (
        "QOB camera settings", 1, "X1", "SET-A")
    assert doc["white_balance"] == {"red": 1.25, "green": 1.0, "blue": 0.75}
    assert doc["bandwidth_mb_s"] == 123.5
    assert doc["custom_transform"] == {
        "coordinate_select": "Camera",
        "matrix": [[0, 1, 2, 3], [4, 5, 6, 7], [8, 9, 10, 11], [12, 13, 14, 15]]}
    options = doc["capture_options"]
    assert options["exposure_time_3d"] == 42 and options["capture_mode"] == "Robust"
    assert options["smoothness"] == "Strong"
    assert options["roi"] == {"x": 8, "y": 2, "width": 64, "height": 64}
    assert options["hdr_exposure_time_content"] == [11, 33, 50]
    assert len(options) == 36  # every field of the record, the four HDR arrays included


def test_settings_round_trip(tmp_path, devices, cam):
    configure_everything(cam)
    first = str(tmp_path / "first.json")
    assert cam.SaveSettingToFile(first)
    X1.Destroy(cam)
    qob_emulator.configure(DEVICES)  # a fresh device: nothing saved, everything at its start
    PyQOB.SystemInit()
    fresh = X1.Create(PyQOB.SystemFindDevice("SET-A"))
    assert fresh.LoadSettingFromFile(first)
    assert fresh.GetBalanceRatio(PyQOB.BalanceSelector_Red) == (True, 1.25)
    assert fresh.GetCustomTransformation()[1].coordinate_select == 1
    assert option_fields(fresh.LoadCaptureOptionParameters()[1]) == option_fields(custom_options())
    second = str(tmp_path / "second.json")
    assert fresh.SaveSettingToFile(second)
    assert open(first).read() == open(second).read()


def test_settings_of_another_unit_of_the_model_load(tmp_path, devices, cam):
    configure_everything(cam)
    name = str(tmp_path / "a.json")
    cam.SaveSettingToFile(name)
    other = X1.Create(devices[1])
    assert other.LoadSettingFromFile(name)
    assert other.GetBalanceRatio(PyQOB.BalanceSelector_Blue) == (True, 0.75)


def test_settings_without_saved_options_clear_them(tmp_path, cam):
    name = str(tmp_path / "plain.json")
    assert cam.SaveSettingToFile(name)
    assert json.load(open(name))["capture_options"] is None
    cam.SaveCaptureOptionParameters(custom_options())
    assert cam.LoadSettingFromFile(name)
    assert cam.LoadCaptureOptionParameters()[0] is False


def edit(doc, path, value):
    *parents, last = path
    for key in parents:
        doc = doc[key]
    if value is DELETE:
        del doc[last]
    else:
        doc[last] = value


DELETE = object()

MALFORMED = [
    (("format",), "other", "format: must be \"QOB camera settings\""),
    (("version",), 2, "version: must be 1"),
    (("model",), "X2", "model: must be \"X1\": the settings are of another model"),
    (("serial",), 17, "serial: must be a text"),
    (("white_balance", "red"), "1", "white_balance.red: must be a number"),
    (("white_balance", "red"), 9.0, "white_balance.red 9 is outside 0.5 to 4"),
    (("white_balance", "alpha"), 1.0,
     "white_balance.alpha: unknown field (known: red, green, blue)"),
    (("bandwidth_mb_s",), 1000.0, "bandwidth_mb_s 1000 is outside 1 to 400"),
    (("bandwidth_mb_s",), DELETE, "bandwidth_mb_s: is required"),
    (("custom_transform", "coordinate_select"), "Board",
     "custom_transform.coordinate_select: \"Board\" is none of \"Disabled\", \"Camera\", "
     "\"CaliBoard\""),
    (("custom_transform", "matrix"), [[1, 0, 0, 0]], "custom_transform.matrix: must be four rows"),
    (("capture_options", "exposure_time_3d"), 11.5,
     "capture_options.exposure_time_3d: must be an integer"),
    (("capture_options", "exposure_time_3d"), 2 ** 40,
     "capture_options.exposure_time_3d: 1099511627776 is outside -2147483648 to 2147483647"),
    (("capture_options", "exposure_time_2d"), 500,
     "capture_options: exposure_time_2d 500 is outside 3 to 100"),
    (("capture_options", "calc_normal"), 1, "capture_options.calc_normal: must be true or false"),
    (("capture_options", "capture_mode"), "Fastest", "capture_options.capture_mode: \"Fastest\" is none of "),
    (("capture_options", "capture_mode"), "FixedLineScan",
     "capture_options: capture_mode 64 is not offered by this device"),
    (("capture_options", "hdr_gain_content"), [0, 0],
     "capture_options.hdr_gain_content: must be a list of 3 numbers"),
    (("capture_options", "roi", "x"), -8,
     "capture_options: roi: x, y, width and height must not be negative"),
    (("capture_options", "smooth_sigma"), DELETE, "capture_options.smooth_sigma: is required"),
    (("capture_options", "colour"), "blue", "capture_options.colour: unknown field (known: "
     "calc_normal, transform_to_camera, filter_range,"),
    (("extra",), 1, "extra: unknown field (known: format, version, model, serial, white_balance, "
     "bandwidth_mb_s, custom_transform, capture_options)"),
]


@pytest.mark.parametrize("path, value, reason", MALFORMED)
def test_malformed_settings_are_refused_and_change_nothing(tmp_path, cam, path, value, reason):
    configure_everything(cam)
    good = tmp_path / "good.json"
    cam.SaveSettingToFile(str(good))
    doc = json.loads(good.read_text())
    edit(doc, path, value)
    bad = tmp_path / "bad.json"
    bad.write_text(json.dumps(doc))
    cam.SetBalanceRatio(PyQOB.BalanceSelector_Red, 2.0)
    cam.SaveCaptureOptionParameters(X1_CaptureOptions())
    assert cam.LoadSettingFromFile(str(bad)) is False
    code, message = error()
    assert code == -9 and message.startswith(f"X1::LoadSettingFromFile: '{bad}': {reason}")
    assert cam.GetBalanceRatio(PyQOB.BalanceSelector_Red) == (True, 2.0)
    assert option_fields(cam.LoadCaptureOptionParameters()[1]) == option_fields(X1_CaptureOptions())


@pytest.mark.parametrize("content", [b"", b"{", b"[]", b"\xff\xfe", b"null", b"{\"format\": 1}"])
def test_files_that_are_no_settings(tmp_path, cam, content):
    name = tmp_path / "junk.json"
    name.write_bytes(content)
    assert cam.LoadSettingFromFile(str(name)) is False
    assert error()[0] == -9


def test_file_name_problems(tmp_path, cam):
    assert cam.LoadSettingFromFile(str(tmp_path / "missing.json")) is False
    assert error()[0] == -4
    assert cam.LoadSettingFromFile(str(tmp_path)) is False
    assert error()[0] == -8
    assert cam.LoadSettingFromFile(None) is False
    assert error() == (-1, "X1::LoadSettingFromFile: no file name")
    assert cam.SaveSettingToFile(None) is False
    assert error() == (-1, "X1::SaveSettingToFile: no file name")
    assert cam.SaveSettingToFile(str(tmp_path / "no" / "such" / "folder.json")) is False
    assert error()[0] == -8
    assert os.listdir(tmp_path) == []


def test_save_replaces_a_file_whole(tmp_path, cam):
    name = tmp_path / "settings.json"
    name.write_text("x" * 100_000)
    assert cam.SaveSettingToFile(str(name))
    assert json.loads(name.read_text())["serial"] == "SET-A"
    assert os.listdir(tmp_path) == ["settings.json"]
