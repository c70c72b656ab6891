"""Version and last error, through the emulator's injected answers."""

import threading

import pytest

import PyQOB
from probes import releases_gil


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
