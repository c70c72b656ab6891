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
_lib.qobemu_default_scene.restype = ctypes.c_char_p
_lib.qobemu_default_scene.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_lib.qobemu_inject.restype = ctypes.c_int
_lib.qobemu_inject.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_lib.qobemu_ground_truth.restype = ctypes.c_int
_lib.qobemu_ground_truth.argtypes = [
    ctypes.c_char_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
    ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
    ctypes.POINTER(ctypes.c_char_p)]
_lib.qobemu_pattern_images.restype = ctypes.c_int
_lib.qobemu_pattern_images.argtypes = [
    ctypes.c_char_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.c_void_p, ctypes.c_size_t,
    ctypes.POINTER(ctypes.c_char_p)]
_lib.qobemu_project.restype = ctypes.c_int
_lib.qobemu_project.argtypes = [
    ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t,
    ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]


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


def _plain(value: Any, operation: str, path: str) -> Any:
    """value as JSON takes it: NumPy scalars and arrays as Python numbers and lists, tuples as
    lists. A number that is not finite has no JSON text: refused, naming where it stands."""
    if isinstance(value, np.ndarray):
        value = value.tolist()
    elif isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, dict):
        return {k: _plain(v, operation, f"{path}.{k}" if path else str(k))
                for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v, operation, f"{path}[{i}]") for i, v in enumerate(value)]
    if isinstance(value, float) and not np.isfinite(value):
        raise ValueError(f"{operation}: {path or 'the value'} is {value}, "
                         "and only finite numbers can be given")
    return value


def configure(config: str | list[dict[str, Any]] | dict[str, Any]) -> int:
    """Replace the virtual devices; ``config`` is a JSON text, or the list of devices or the
    object with its ``devices`` list that ``json`` encodes into one (NumPy numbers and arrays
    included)."""
    where = "devices" if isinstance(config, (list, tuple)) else ""  # a list is the devices'
    text = config if isinstance(config, str) else json.dumps(_plain(config, "configure", where))
    return _check(_lib.qobemu_configure(text.encode("utf-8")))


def journal() -> list[str]:
    """The SDK calls since the last clear, oldest first, one string per call."""
    text: str = _lib.qobemu_journal().decode("utf-8")
    return text.split("\n") if text else []


def clear_journal() -> None:
    _lib.qobemu_journal_clear()


def default_scene(model: str = "X1",
                  resolution: dict[str, int] | None = None) -> dict[str, Any]:
    """The scene a device of ``model`` ("X1" or "X2") sees without one: the ``"scene"`` value
    ``configure`` takes (seed, noise and the table with its solids, every number as the emulator
    uses it), to which your own objects may be appended. The scene scales with the model's
    working distance and fills the view at every ``resolution`` alike; a resolution given is
    checked as a configuration's would be."""
    given = None if resolution is None else json.dumps(_plain(resolution, "default_scene",
                                                              "resolution")).encode("utf-8")
    text = _lib.qobemu_default_scene(str(model).encode("utf-8"), given)
    if text is None:
        raise ValueError(PyQOB.GetLastErrorMessage())
    scene: dict[str, Any] = json.loads(text.decode("utf-8"))
    return scene


def inject(operation: str, answer: str) -> int:
    """Make the next call(s) of ``operation`` answer as ``answer`` says (see
    docs/emulator/control-api.md)."""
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


class Pattern(NamedTuple):
    """What one pattern image shows, and the exposure and scan of the capture that recorded it.
    Every pattern varies along the projector's columns only (pixel centres at integers)."""

    kind: str  # "gray", "phase" or "line"
    period: float  # projector px: phase, its period; Gray, the stripe width; line, the spacing
    shift: float  # phase: the shift in radians; line: the line's offset in px; else 0
    bit: int  # Gray: which bit, 0 the finest; else -1
    exposure: int  # which exposure of an HDR capture, from 0
    scan: int  # which repetition of the exposure's scan_times, from 0


class Projector(NamedTuple):
    """The projector that cast the patterns, as GetIntrinsicParameters and GetExtrinsicMatrix
    report a camera (float32 values, held exactly as float64)."""

    width: int
    height: int
    camera_matrix: npt.NDArray[np.float64]  # (3, 3)
    distortion: npt.NDArray[np.float64]  # (5,): k1, k2, p1, p2, k3
    extrinsic: npt.NDArray[np.float64]  # (4, 4): reference camera frame -> projector frame


class PatternImages(NamedTuple):
    """The pattern images of a device's last 3-D capture, bit for bit as its cameras recorded
    them."""

    images: npt.NDArray[np.uint8]  # (cameras, count, height, width): X2 left, then right
    patterns: list[Pattern]  # what each of the count images is, in order
    projector: Projector


def _sizes(count: int) -> list[ctypes.c_int]:
    return [ctypes.c_int(0) for _ in range(count)]


def _values(sizes: list[ctypes.c_int]) -> tuple[int, ...]:
    return tuple(size.value for size in sizes)


def pattern_images(serial: str) -> PatternImages:
    """The images the last 3-D capture of the device with that serial number recorded, under the
    "patterns" fidelity: per camera, per exposure and scan, its mode's sequence; with what each
    image is and the projector that cast them. Recorded again from the capture's inputs when
    asked for, bit for bit."""
    key = serial.encode("utf-8")
    sizes = _sizes(4)
    _check(_lib.qobemu_pattern_images(key, *map(ctypes.byref, sizes), None, 0, None))
    while True:
        known = _values(sizes)
        cameras, count, width, height = known
        images = np.empty((cameras, count, height, width), np.uint8)
        described = ctypes.c_char_p()
        code = _lib.qobemu_pattern_images(key, *map(ctypes.byref, sizes), images.ctypes.data,
                                          images.nbytes, ctypes.byref(described))
        if _values(sizes) != known:
            continue  # another capture, of other images, came between the two calls
        _check(code)
        break
    description = json.loads((described.value or b"{}").decode("utf-8"))
    patterns = [Pattern(**pattern) for pattern in description["patterns"]]
    p = description["projector"]
    projector = Projector(p["width"], p["height"], np.array(p["camera_matrix"]).reshape(3, 3),
                          np.array(p["distortion"], np.float64),
                          np.array(p["extrinsic"]).reshape(4, 4))
    return PatternImages(images, patterns, projector)


def project(serial: str, patterns: npt.NDArray[np.uint8], *, exposure_ms: float | None = None,
            gain_db: float | None = None, brightness: int | None = None,
            gamma: float | None = None, color: str | None = None) -> npt.NDArray[np.uint8]:
    """What the cameras of the device with that serial number record of its scene, as its next
    capture would see it, under each of the projector images ``patterns`` (uint8, C-contiguous,
    (count, projector height, projector width), 0 dark to 255 full light): uint8 of shape
    (cameras, count, height, width). One exposure under the device's default 3-D settings unless
    given: ``exposure_ms`` (3 to 100), ``gain_db`` (0 to 20), ``brightness`` (1 to 240),
    ``gamma`` (0.25 to 4), ``color`` ("Red", "Green", "Blue" or "White")."""
    if not isinstance(patterns, np.ndarray):
        raise ValueError(f"project: patterns must be a NumPy array, not {type(patterns).__name__}")
    if patterns.dtype != np.uint8:
        raise ValueError(f"project: patterns must be uint8, not {patterns.dtype}")
    if patterns.ndim != 3:
        raise ValueError("project: patterns must be (count, projector height, projector width), "
                         f"not of shape {patterns.shape}")
    if not patterns.flags.c_contiguous:
        raise ValueError("project: patterns must be C-contiguous (np.ascontiguousarray copies)")
    given = {"exposure_ms": exposure_ms, "gain_db": gain_db, "brightness": brightness,
             "gamma": gamma, "color": color}
    settings = json.dumps(_plain({k: v for k, v in given.items() if v is not None},
                                 "project", "")).encode("utf-8")
    key = serial.encode("utf-8")
    sizes = _sizes(5)
    _check(_lib.qobemu_project(key, settings, None, 0, 0, None, 0, *map(ctypes.byref, sizes)))
    while True:
        known = _values(sizes)
        projector_width, projector_height, cameras, width, height = known
        if patterns.shape[1:] != (projector_height, projector_width):
            raise ValueError(f"project: the projector of {serial} is {projector_width} x "
                             f"{projector_height}: patterns must be (count, {projector_height}, "
                             f"{projector_width}), not of shape {patterns.shape}")
        images = np.empty((cameras, patterns.shape[0], height, width), np.uint8)
        code = _lib.qobemu_project(key, settings, patterns.ctypes.data, patterns.shape[0],
                                   patterns.nbytes, images.ctypes.data, images.nbytes,
                                   *map(ctypes.byref, sizes))
        if _values(sizes) != known:
            continue  # a new configuration, with other sizes, came between the two calls
        _check(code)
        return images
