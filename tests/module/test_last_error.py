"""Version and last error, through the emulator's injected answers."""

import threading

import pytest

import PyQOB
from support.threads import releases_gil


def test_version_text():
    assert PyQOB.GetVersion() == "QOB SDK emulator 1.0.0"


def test_null_version_gives_none(emulator):
    emulator.inject("GetVersion", "result=null")
    assert PyQOB.GetVersion() is None
    assert PyQOB.GetVersion() is not None  # the answer was for one call only


def test_null_message_raises_runtime_error(emulator):
    emulator.inject("GetLastErrorMessage", "result=null")
    with pytest.raises(RuntimeError):
        PyQOB.GetLastErrorMessage()
    assert PyQOB.GetLastErrorMessage() == ""


@pytest.mark.parametrize("code", [-1, -2147483648, 2147483647, 0])
def test_codes_keep_their_sign(emulator, code):
    emulator.inject("GetLastError", "result=%d" % code)
    assert PyQOB.GetLastError() == code


def test_error_and_message_reach_the_caller(emulator):
    emulator.inject("GetVersion", 'error=-42 message="GetVersion: \\"broken\\" \\\\ cable"')
    PyQOB.GetVersion()
    assert PyQOB.GetLastError() == -42
    assert PyQOB.GetLastErrorMessage() == 'GetVersion: "broken" \\ cable'


@pytest.mark.parametrize("operation, call", [
    ("GetVersion", PyQOB.GetVersion),
    ("GetLastErrorMessage", PyQOB.GetLastErrorMessage),
])
def test_texts_are_strict_utf8(emulator, operation, call):
    emulator.inject(operation, 'text="caf\\xc3\\xa9"')
    assert call() == "caf\u00e9"
    emulator.inject(operation, 'text="bad \\xff byte"')
    with pytest.raises(UnicodeDecodeError):
        call()


def test_an_error_injected_into_the_message_call_applies_after_it(emulator):
    # The message returned is the one that stood when the call began, intact, even though the
    # injected error replaces it as the call ends.
    before = "Image::CreateFromFile: '/nonexistent/dir/nothing.png': No such file or directory"
    emulator.inject("GetLastErrorMessage", 'error=-5 message="%s"' % ("x" * len(before)))
    assert not PyQOB.Image.CreateFromFile("/nonexistent/dir/nothing.png").IsValid()
    assert PyQOB.GetLastErrorMessage() == before
    assert (PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()) == (-5, "x" * len(before))


def test_last_error_is_per_thread(emulator):
    emulator.inject("GetVersion", 'error=-7 message="only here"')
    seen = {}

    def worker():
        PyQOB.GetVersion()
        seen["worker"] = (PyQOB.GetLastError(), PyQOB.GetLastErrorMessage())

    t = threading.Thread(target=worker)
    t.start()
    t.join()
    assert seen["worker"] == (-7, "only here")
    assert (PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()) == (0, "")


@pytest.mark.parametrize("operation", ["GetVersion", "GetLastError", "GetLastErrorMessage"])
def test_gil_is_released_around_the_sdk_call(operation):
    assert releases_gil(operation, getattr(PyQOB, operation))


def _broken_image(tmp_path):
    path = tmp_path / "broken.png"
    path.write_bytes(b"\x89PNG\r\n\x1a\n not really")
    return PyQOB.Image.CreateFromFile(str(path))


def _broken_point_map(tmp_path):
    path = tmp_path / "broken.ply"
    path.write_text("ply\nformat nonsense\n")
    return PyQOB.PointMap.CreateFromFile(str(path), PyQOB.Size(4, 4), PyQOB.Millimeter)


def _unknown_device(tmp_path):
    PyQOB.SystemInit()
    return PyQOB.SystemFindDevice("NO-SUCH-SERIAL")


def _camera_on_a_two_camera_device(tmp_path):
    PyQOB.SystemInit()
    _, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    two_camera = [d for d in devices if d.GetDeviceInfo()[1].support_x2]
    return PyQOB.X1.Create(two_camera[0])


@pytest.mark.parametrize("make, code, reason", [
    (_broken_image, -9, "Image::CreateFromFile"),
    (_broken_point_map, -9, "PointMap::CreateFromFile"),
    (_unknown_device, -4, "SystemFindDevice: no device with serial number 'NO-SUCH-SERIAL'"),
    (_camera_on_a_two_camera_device, -5, "X1::Create"),
])
def test_checking_a_handle_keeps_the_reason_it_failed(tmp_path, make, code, reason):
    made = make(tmp_path)
    assert not made.IsValid()
    assert PyQOB.SystemIsInited() in (True, False)
    assert PyQOB.GetLastError() == code
    assert reason in PyQOB.GetLastErrorMessage()
    made.IsValid()  # asking twice keeps it too
    assert PyQOB.GetLastError() == code


def test_other_calls_still_clear_the_last_error(tmp_path):
    image = _broken_image(tmp_path)
    assert PyQOB.GetLastError() != 0
    image.GetSize()  # fails on its own account: the error is now about this call
    assert "Image::GetSize" in PyQOB.GetLastErrorMessage()
    PyQOB.GetVersion()
    PyQOB.ImageTypeToString(PyQOB.Mono8)
    assert PyQOB.GetLastError() == 0
