"""The emulator's device configuration: qobemu_configure, its schema and its refusals."""

import copy
import os
import subprocess
import sys

import pytest

import PyQOB
import qob_emulator
from PyQOB import SystemListDeviceTypeEnum as Filter
from support.paths import EXAMPLES

DEFAULT_SERIALS = ["QX1A23040017", "QX2B23110342"]
BAD_FORMAT = -9

FULL_X1 = {
    "model": "X1",
    "serial": "LAB-1",
    "name": "Bench",
    "factory_date": "2024-02-29",
    "port": "USB3-1.4",
    "port_type": "USB",
    "board_model": 7,
    "colors": ["Blue", "White"],
    "capture_modes": ["Fast", "Robust"],
    "near_mm": 250,
    "far_mm": 450,
    "protective_cover": True,
    "support_x1": True,
    "support_x2": False,
    "resolution": {"width": 640, "height": 480},
}


def infos():
    assert PyQOB.SystemInit()
    result, devices = PyQOB.SystemListDevices(Filter.All)
    assert result == 0
    return [d.GetDeviceInfo()[1] for d in devices]


def test_every_field_reaches_the_device_information():
    qob_emulator.configure([FULL_X1])
    [info] = infos()
    assert (info.name, info.sn, info.factroydate, info.port) == (
        "Bench", "LAB-1", "2024-02-29", "USB3-1.4")
    assert (info.type, info.cameraid, info.boardmodel) == (PyQOB.PortType_USB,
                                                          PyQOB.CameraID_0, 7)
    assert (info.support_color, info.support_capture_mode) == (4 | 8, 1 | 8)
    assert (info.workingdist_near_mm, info.workingdist_far_mm) == (250, 450)
    assert (info.support_x1, info.support_x2, info.support_protective_cover) == (True, False,
                                                                                 True)


@pytest.mark.parametrize(
    "model, expected",
    [
        ("X1", dict(name="QOB X1", type=PyQOB.PortType_USB, cameraid=PyQOB.CameraID_0,
                    support_x1=True, support_x2=False, workingdist_near_mm=300,
                    workingdist_far_mm=600, support_capture_mode=31, port="USB3-1")),
        ("X2", dict(name="QOB X2", type=PyQOB.PortType_GIGE, cameraid=PyQOB.CameraID_Both,
                    support_x1=False, support_x2=True, workingdist_near_mm=500,
                    workingdist_far_mm=1500, support_capture_mode=127, port="GigE-1")),
    ],
)
def test_omitted_fields_take_the_model_defaults(model, expected):
    qob_emulator.configure([{"model": model, "serial": "S"}])
    [info] = infos()
    for name, value in expected.items():
        assert getattr(info, name) == value, name


def test_devices_object_form_and_order():
    qob_emulator.configure({"devices": [{"model": "X2", "serial": "B"},
                                        {"model": "X1", "serial": "A"}]})
    assert [i.sn for i in infos()] == ["B", "A"]


def test_port_type_decides_the_filter():
    qob_emulator.configure([{"model": "X2", "serial": "USB-X2", "port_type": "USB"},
                            {"model": "X1", "serial": "GIGE-X1", "port_type": "GigE"}])
    assert PyQOB.SystemInit()
    _, usb = PyQOB.SystemListDevices(Filter.USB)
    assert [d.GetDeviceInfo()[1].sn for d in usb] == ["USB-X2"]


def test_a_text_of_31_bytes_fits():
    qob_emulator.configure([{"model": "X1", "serial": "S" * 31, "name": "é" * 15 + "x"}])
    [info] = infos()
    assert info.sn == "S" * 31
    assert info.name == "é" * 15 + "x"


def test_configuring_replaces_the_devices_and_ends_their_handles():
    assert PyQOB.SystemInit()
    _, old = PyQOB.SystemListDevices(Filter.All)
    qob_emulator.configure([{"model": "X1", "serial": "NEW"}])
    assert PyQOB.SystemIsInited()
    assert not any(d.IsValid() for d in old)
    assert [i.sn for i in infos()] == ["NEW"]


def test_reset_brings_back_the_default_devices():
    qob_emulator.configure([])
    qob_emulator.reset()
    assert [i.sn for i in infos()] == DEFAULT_SERIALS


def with_field(**fields):
    device = copy.deepcopy(FULL_X1)
    for key, value in fields.items():
        if value is ...:
            del device[key]
        else:
            device[key] = value
    return [device]


@pytest.mark.parametrize(
    "config, reason",
    [
        ("[{", "malformed JSON: "),
        ('[{"model": "X1", "serial": "A", "near_mm": 1e400}]', "malformed JSON: number overflow"),
        ('{"devices": [], "other": 1}', 'an object configuration holds exactly one field'),
        ('"X1"', "the configuration is a list of devices"),
        ([1], "device 0: is not an object of device fields"),
        (with_field(model=...), "device 0: field 'model': is required"),
        (with_field(serial=...), "device 0: field 'serial': is required"),
        (with_field(model="X3"), "device 0: field 'model': \"X3\" is none of \"X1\", \"X2\""),
        (with_field(model=1), "device 0: field 'model': must be one of \"X1\", \"X2\""),
        (with_field(colour=["Red"]), "device 0: field 'colour': unknown field (known: model, "),
        (with_field(serial=""), "device 0: field 'serial': must not be empty"),
        (with_field(serial="S" * 32),
         "device 0: field 'serial': is 32 bytes long; at most 31 fit"),
        (with_field(name="é" * 16), "device 0: field 'name': is 32 bytes long; at most 31 fit"),
        (with_field(port="a\u0000b"), "device 0: field 'port': contains a NUL character"),
        (with_field(factory_date=20240101), "device 0: field 'factory_date': must be a text"),
        (with_field(port_type="usb"),
         "device 0: field 'port_type': \"usb\" is none of \"USB\", \"GigE\""),
        (with_field(board_model=1.5), "device 0: field 'board_model': must be an integer"),
        (with_field(board_model=2**31), "device 0: field 'board_model': 2147483648 is outside"),
        (with_field(colors=["Purple"]),
         "device 0: field 'colors': \"Purple\" is none of \"Red\", \"Green\", \"Blue\", \"White\""),
        (with_field(colors=[1]),
         "device 0: field 'colors': must be one of \"Red\", \"Green\", \"Blue\", \"White\""),
        (with_field(colors="Red"), "device 0: field 'colors': must be a list of names among"),
        (with_field(capture_modes=[]), "device 0: field 'capture_modes': lists no capture mode"),
        (with_field(capture_modes=["FixedLineScan"]),
         "device 0: field 'capture_modes': model X1 has no fixed line scan"),
        (with_field(near_mm=450), "device 0: field 'near_mm': the near working distance (450 "
                                  "mm) must be below the far one (450 mm)"),
        (with_field(near_mm=0), "device 0: field 'near_mm': 0 is outside 1 to "),
        (with_field(near_mm=True), "device 0: field 'near_mm': must be an integer"),
        (with_field(near_mm=..., far_mm=200),
         "device 0: field 'far_mm': the near working distance (300 mm)"),
        (with_field(protective_cover=1), "device 0: field 'protective_cover': must be true or"),
        (with_field(support_x2=True), "device 0: field 'support_x2': contradicts model X1"),
        (with_field(support_x1=False), "device 0: field 'support_x1': contradicts model X1"),
        (with_field(fidelity="exact"),
         "device 0: field 'fidelity': \"exact\" is none of \"analytic\", \"patterns\""),
        (with_field(fidelity=1), "device 0: field 'fidelity': must be one of \"analytic\", "),
        (with_field(resolution={"width": 0, "height": 480}),
         "device 0: field 'resolution.width': 0 is outside 1 to 16384"),
        (with_field(resolution={"width": 640, "height": -480}),
         "device 0: field 'resolution.height': -480 is outside 1 to 16384"),
        (with_field(resolution={"width": 640}),
         "device 0: field 'resolution': must be {\"width\": W, \"height\": H}"),
        (with_field(resolution=[{"width": 640, "height": 480}] * 2),
         "device 0: field 'resolution': must be {\"width\": W, \"height\": H} or a list of 1"),
        ([{"model": "X2", "serial": "A", "resolution": [{"width": 8, "height": 8},
                                                        {"width": 8, "height": 0}]}],
         "device 0: field 'resolution[1].height': 0 is outside"),
        ([{"model": "X2", "serial": "A", "resolution": [{"width": 640, "height": 480},
                                                        {"width": 320, "height": 240}]}],
         "device 0: field 'resolution': the cameras must share one resolution (camera 0 is "
         "640 x 480, camera 1 320 x 240)"),
        ([{"model": "X1", "serial": "A"}, {"model": "X2", "serial": "A"}],
         "device 1: field 'serial': \"A\" is already the serial number of an earlier device"),
    ],
)
def test_a_bad_configuration_is_refused_and_changes_nothing(config, reason):
    assert PyQOB.SystemInit()
    _, before = PyQOB.SystemListDevices(Filter.All)
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure(config)
    assert refused.value.code == BAD_FORMAT
    assert str(refused.value).startswith("qobemu_configure: " + reason)
    assert all(d.IsValid() for d in before)
    assert [i.sn for i in infos()] == DEFAULT_SERIALS


def test_invalid_utf8_is_refused():
    code = qob_emulator._lib.qobemu_configure(b'[{"model": "X1", "serial": "\xff"}]')
    assert code == BAD_FORMAT
    assert PyQOB.GetLastErrorMessage().startswith("qobemu_configure: malformed JSON: ")


def test_no_configuration_is_refused():
    assert qob_emulator._lib.qobemu_configure(None) == -1
    assert PyQOB.GetLastErrorMessage() == "qobemu_configure: no configuration given"


def test_the_example_configuration_is_valid():
    qob_emulator.configure((EXAMPLES / "devices.json").read_text())
    assert [i.sn for i in infos()] == ["QX1-LAB-0001", "QX2-CELL-0007"]


@pytest.mark.parametrize("config", [None, "devices.json"])
def test_the_example_script_lists_the_devices(config):
    env = dict(os.environ)
    env.pop("QOB_EMULATOR_CONFIG", None)
    if config:
        env["QOB_EMULATOR_CONFIG"] = str(EXAMPLES / config)
    run = subprocess.run([sys.executable, str(EXAMPLES / "list_devices.py")], env=env,
                         capture_output=True, text=True, check=True)
    serials = ["QX1-LAB-0001", "QX2-CELL-0007"] if config else DEFAULT_SERIALS
    assert "2 device(s) found" in run.stdout
    assert all(f"serial {s}" in run.stdout for s in serials)
