"""Control of the QOB emulator from Python tests and examples.

Loads the very ``libQOB.so.1`` that lies beside the imported ``PyQOB``, so both share one
emulator state, and wraps its control API one to one.
"""

import ctypes
import json
import os
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

import PyQOB

_lib = ctypes.CDLL(os.path.join(os.path.dirname(os.path.abspath(PyQOB.__file__)), "libQOB.so.1"))
_lib.qobemu_reset.restype = ctypes.c_int
_lib.qobemu_reset.argtypes = []
_lib.qobemu_configure.restype = ctypes.c_int
_lib.qobemu_configure.argtypes = [ctypes.c_char_p]
_lib.qobemu_journal.restype = ctypes.c_char_p
_lib.qobemu_journal.argtypes = []
_lib.qobemu_journal_clear.restype = None
_lib.qobemu_journal_clear.argtypes = []
_lib.qobemu_inject.restype = ctypes.c_int
_lib.qobemu_inject.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_lib.qobemu_ground_truth.restype = ctypes.c_int
_lib.qobemu_ground_truth.argtypes = [
    ctypes.c_char_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
    ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
    ctypes.POINTER(ctypes.c_char_p)]


class EmulatorError(RuntimeError):
    """A control call the emulator refused; the message is the emulator's reason."""

    code: int

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        self.code = code


def _check(code: int) -> int:
    if code != 0:
        raise EmulatorError(code, PyQOB.GetLastErrorMessage())
    return code


def reset() -> int:
    """Back to the start state: nothing initialised, no objects, default devices, empty journal."""
    return _check(_lib.qobemu_reset())


def configure(config: str | list[dict[str, Any]] | dict[str, Any]) -> int:
    """Replace the virtual devices; ``config`` is a JSON text, or the list of devices or the
    object with its ``devices`` list that ``json`` encodes into one."""
    text = config if isinstance(config, str) else json.dumps(config)
    return _check(_lib.qobemu_configure(text.encode("utf-8")))


def journal() -> list[str]:
    """The SDK calls since the last clear, oldest first, one string per call."""
    text: str = _lib.qobemu_journal().decode("utf-8")
    return text.split("\n") if text else []


def clear_journal() -> None:
    _lib.qobemu_journal_clear()


def inject(operation: str, answer: str) -> int:
    """Make the next call(s) of ``operation`` answer as ``answer`` says (see the README)."""
    return _check(_lib.qobemu_inject(operation.encode("utf-8"), answer.encode("utf-8")))


class GroundTruth(NamedTuple):
    """What a device's last 3-D capture truly saw, on its point map's grid and in its frame."""

    object_index: npt.NDArray[np.int32]  # (height, width): the scene object seen, -1 for none
    points: npt.NDArray[np.float64]  # (height, width, 3) mm, noise-free; NaN where no object
    normals: npt.NDArray[np.float64]  # (height, width, 3) unit, facing the camera; NaN likewise
    names: list[str]  # per scene object, in configuration order; "" for an unnamed one
    types: list[str]  # per scene object: "plane", "sphere", "box", "cylinder", "board", "mesh"


def ground_truth(serial: str) -> GroundTruth:
    """The truth of the last 3-D capture of the device with that serial number: per pixel the
    object seen, the true point and the true normal, empty outside the capture's ROI."""
    key = serial.encode("utf-8")
    width, height = ctypes.c_int(0), ctypes.c_int(0)
    _check(_lib.qobemu_ground_truth(key, ctypes.byref(width), ctypes.byref(height),
                                    None, None, None, 0, None))
    while True:
        shape = (height.value, width.value)
        index = np.empty(shape, np.int32)
        points = np.empty(shape + (3,), np.float64)
        normals = np.empty(shape + (3,), np.float64)
        listed = ctypes.c_char_p()
        code = _lib.qobemu_ground_truth(
            key, ctypes.byref(width), ctypes.byref(height), index.ctypes.data,
            points.ctypes.data, normals.ctypes.data, index.size, ctypes.byref(listed))
        if (height.value, width.value) != shape:
            continue  # a new configuration with another grid came between the two calls
        _check(code)
        break
    objects = json.loads((listed.value or b"[]").decode("utf-8"))
    return GroundTruth(index, points, normals, [o["name"] for o in objects],
                       [o["type"] for o in objects])
