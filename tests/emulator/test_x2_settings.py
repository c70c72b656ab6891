"""What an X2 keeps in its settings file: both cameras' balances, bandwidth, custom transform and
the capture options saved on the device, with the X2 record's own fields."""

import json
import os

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import X2, X2_CaptureOptions, X2_CustomTransformOptions
from support.cameras import error, listed_devices, option_fields, x2_device

DEVICES = [x2_device(serial, colors=["Red", "Blue"]) for serial in ("X2SET-A", "X2SET-B")]


def custom_options():
    opts = X2_CaptureOptions()
    opts.transform_to_camera = PyQOB.CameraID_Right
    opts.projector_color = PyQOB.ProjectorColor_Red
    opts.correspond2d = True
    opts.edge_noise_reduction_threshold = 9
    opts.line_scanner_scan_time_ms = 250
    opts.line_scanner_exposure_time_us = 120
    opts.line_scanner_min_distance = 300
    opts.line_scanner_max_distance = 900
    opts.line_scanner_laser_position = 1234
    opts.exposure_time_3d = 42
    opts.capture_mode = PyQOB.CaptureMode_Fast
    opts.smoothness = PyQOB.SmoothnessLevel_Weak
    opts.roi = PyQOB.ROI(8, 2, 64, 64)
    opts.hdr_exposure_times = 2
    assert opts.SetHDRExposureTimeContent(1, 33) and opts.SetHDRGainContent(0, 2.5)
    return opts


@pytest.fixture
def devices():
    return listed_devices(DEVICES)


@pytest.fixture
def cam(devices):
    return X2.Create(devices[0])


def configure_everything(camera, tmp_path):
    assert camera.SetBandwidth(123.5)
    transform = X2_CustomTransformOptions()
    transform.coordinate_select = PyQOB.X2CustomTransformCoordinate.CoordinateSelect_CameraRight
    transform.SetTransform(np.arange(16.0).reshape(4, 4))
    assert camera.SetCustomTransformation(transform), error()
    assert camera.SaveCaptureOptionParameters(custom_options()), error()
    # The X2 has no balance setters: its balances come from a file (or AutoWhiteBalance).
    name = tmp_path / "balanced.json"
    assert camera.SaveSettingToFile(str(name))
    doc = json.loads(name.read_text())
    doc["white_balance"] = {"left": {"red": 1.25, "green": 1.0, "blue": 0.75},
                            "right": {"red": 0.5, "green": 1.5, "blue": 2.0}}
    name.write_text(json.dumps(doc))
    assert camera.LoadSettingFromFile(str(name)), error()
    name.unlink()


def test_settings_file_content(tmp_path, cam):
    configure_everything(cam, tmp_path)
    name = tmp_path / "settings.json"
    assert cam.SaveSettingToFile(str(name))
    assert os.listdir(tmp_path) == ["settings.json"]
    doc = json.loads(name.read_text())
    assert list(doc) == ["format", "version", "model", "serial", "white_balance",
                         "bandwidth_mb_s", "custom_transform", "capture_options"]
    assert (doc["format"], doc["version"], doc["model"], doc["serial"]) == (
        "QOB camera settings", 1, "X2", "X2SET-A")
    assert doc["white_balance"]["right"] == {"red": 0.5, "green": 1.5, "blue": 2.0}
    assert doc["bandwidth_mb_s"] == 123.5
    assert doc["custom_transform"]["coordinate_select"] == "CameraRight"
    assert doc["custom_transform"]["matrix"][3] == [12, 13, 14, 15]
    options = doc["capture_options"]
    assert options["transform_to_camera"] == "Right" and options["projector_color"] == "Red"
    assert options["correspond2d"] is True and options["edge_noise_reduction_threshold"] == 9
    assert (options["line_scanner_scan_time_ms"], options["line_scanner_exposure_time_us"],
            options["line_scanner_min_distance"], options["line_scanner_max_distance"],
            options["line_scanner_laser_position"]) == (250, 120, 300, 900, 1234)
    assert options["capture_mode"] == "Fast" and options["smoothness"] == "Weak"
    assert options["roi"] == {"x": 8, "y": 2, "width": 64, "height": 64}
    assert options["hdr_exposure_time_content"] == [11, 33, 50]
    assert len(options) == 40  # every field of the X2 record


def test_settings_round_trip(tmp_path, devices, cam):
    configure_everything(cam, tmp_path)
    first = str(tmp_path / "first.json")
    assert cam.SaveSettingToFile(first)
    X2.Destroy(cam)
    qob_emulator.configure(DEVICES)  # a fresh device: nothing saved, everything at its start
    PyQOB.SystemInit()
    fresh = X2.Create(PyQOB.SystemFindDevice("X2SET-A"))
    assert fresh.LoadCaptureOptionParameters()[0] is False
    assert fresh.LoadSettingFromFile(first), error()
    assert fresh.GetCustomTransformation()[1].coordinate_select == 2
    assert option_fields(fresh.LoadCaptureOptionParameters()[1]) == option_fields(custom_options())
    second = str(tmp_path / "second.json")
    assert fresh.SaveSettingToFile(second)
    assert open(first).read() == open(second).read()


def test_another_unit_loads_and_another_model_is_refused(tmp_path):
    config = DEVICES + [{"model": "X1", "serial": "X1SET", "resolution": {"width": 320,
                                                                          "height": 256}}]
    qob_emulator.configure(config)
    assert PyQOB.SystemInit()
    a = X2.Create(PyQOB.SystemFindDevice("X2SET-A"))
    b = X2.Create(PyQOB.SystemFindDevice("X2SET-B"))
    x1 = PyQOB.X1.Create(PyQOB.SystemFindDevice("X1SET"))
    x2_file, x1_file = str(tmp_path / "x2.json"), str(tmp_path / "x1.json")
    assert a.SaveCaptureOptionParameters(custom_options()) and a.SaveSettingToFile(x2_file)
    assert x1.SaveSettingToFile(x1_file)
    assert b.LoadSettingFromFile(x2_file), error()
    assert b.LoadCaptureOptionParameters()[1].line_scanner_laser_position == 1234
    assert b.LoadSettingFromFile(x1_file) is False
    assert error()[0] == -9 and "model: must be \"X2\"" in error()[1]
    assert x1.LoadSettingFromFile(x2_file) is False
    assert error()[0] == -9 and "model: must be \"X1\"" in error()[1]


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
    (("white_balance", "left", "red"), 9.0, "white_balance.left.red 9 is outside 0.5 to 4"),
    (("white_balance", "right"), DELETE, "white_balance.right: is required"),
    (("white_balance", "red"), 1.0, "white_balance.red: unknown field (known: left, right)"),
    (("white_balance", "left"), 1.0, "white_balance.left: must be an object"),
    (("custom_transform", "coordinate_select"), "Camera",
     "custom_transform.coordinate_select: \"Camera\" is none of \"Disabled\", \"CameraLeft\", "
     "\"CameraRight\", \"CaliBoard\""),
    (("capture_options", "transform_to_camera"), "Both",
     "capture_options.transform_to_camera: \"Both\" is none of \"Left\", \"Right\""),
    (("capture_options", "projector_color"), "Green",
     "capture_options: projector_color 2 is not a colour this device's projector has"),
    (("capture_options", "projector_color"), 1,
     "capture_options.projector_color: must be one of \"Red\", \"Green\", \"Blue\", \"White\""),
    (("capture_options", "line_scanner_laser_position"), 70000,
     "capture_options.line_scanner_laser_position: 70000 is outside 0 to 65535"),
    (("capture_options", "line_scanner_min_distance"), 1000,
     "capture_options: line_scanner_min_distance 1000 is above line_scanner_max_distance 900"),
    (("capture_options", "correspond2d"), DELETE, "capture_options.correspond2d: is required"),
    (("capture_options", "truncate_z_min"), 1.0,
     "capture_options.truncate_z_min: unknown field (known: transform_to_camera,"),  # an X1 field
]


@pytest.mark.parametrize("path, value, reason", MALFORMED)
def test_malformed_settings_are_refused_and_change_nothing(tmp_path, cam, path, value, reason):
    configure_everything(cam, tmp_path)
    good = tmp_path / "good.json"
    cam.SaveSettingToFile(str(good))
    doc = json.loads(good.read_text())
    edit(doc, path, value)
    bad = tmp_path / "bad.json"
    bad.write_text(json.dumps(doc))
    assert cam.SetBandwidth(100.0), error()
    cam.SaveCaptureOptionParameters(X2_CaptureOptions())
    assert cam.LoadSettingFromFile(str(bad)) is False
    code, message = error()
    assert code == -9 and message.startswith(f"X2::LoadSettingFromFile: '{bad}': {reason}")
    assert option_fields(cam.LoadCaptureOptionParameters()[1]) == option_fields(X2_CaptureOptions())
    after = tmp_path / "after.json"
    assert cam.SaveSettingToFile(str(after))
    assert json.loads(after.read_text())["bandwidth_mb_s"] == 100.0


def test_file_name_problems(tmp_path, cam):
    assert cam.LoadSettingFromFile(str(tmp_path / "missing.json")) is False
    assert error()[0] == -4
    assert cam.LoadSettingFromFile(str(tmp_path)) is False
    assert error()[0] == -8
    assert cam.LoadSettingFromFile(None) is False
    assert error() == (-1, "X2::LoadSettingFromFile: no file name")
    assert cam.SaveSettingToFile(None) is False
    assert error() == (-1, "X2::SaveSettingToFile: no file name")
    assert cam.SaveSettingToFile(str(tmp_path / "no" / "such" / "folder.json")) is False
    assert error()[0] == -8
    assert os.listdir(tmp_path) == []
