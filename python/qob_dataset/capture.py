"""Capturing a sample with the emulated device: one configuration, one 3-D capture, its ground
truth. The process's SDK system is started once and kept for all its samples."""

import contextlib
from typing import NamedTuple

import numpy as np

import PyQOB
import qob_emulator

from .sample import SERIAL, device_config

MODES = {name: getattr(PyQOB.CaptureMode, "CaptureMode_" + name) for name in (
    "Fast", "Normal", "Ultra", "Robust", "AntiInterReflection", "SwingLineScan", "FixedLineScan")}


class Captured(NamedTuple):
    points: np.ndarray  # (H, W, 3) float64 mm, reference camera frame, NaN where no point
    image: np.ndarray  # (H, W, 3) uint8 RGB of the reference camera
    camera_matrix: np.ndarray  # 3 x 3
    distortion: np.ndarray  # k1, k2, p1, p2, k3
    object_index: np.ndarray  # (H, W) int32 scene object seen, -1 for none


class CaptureError(RuntimeError):
    pass


def _fail(what):
    raise CaptureError(f"{what}: {PyQOB.GetLastErrorMessage() or 'failed'}")


def start():
    if not PyQOB.SystemInit():
        _fail("SystemInit")


def stop():
    PyQOB.SystemShutdown()


def _options(model, mode, exposure_ms):
    options = PyQOB.X1_CaptureOptions() if model == "X1" else PyQOB.X2_CaptureOptions()
    options.capture_mode = MODES[mode]
    options.exposure_time_3d = exposure_ms
    options.exposure_time_2d = exposure_ms
    options.transform_to_camera = True if model == "X1" else PyQOB.CameraID.CameraID_Left
    return options


def _rgb(image):
    pixels = np.asarray(image)
    if pixels.ndim == 2:
        return np.repeat(pixels[:, :, None], 3, axis=2)
    return np.ascontiguousarray(pixels[:, :, ::-1])  # BGR to RGB


@contextlib.contextmanager
def _opened(model):
    """The configured device, created and opened; closed and destroyed on leaving."""
    kind = PyQOB.X1 if model == "X1" else PyQOB.X2
    camera = kind.Create(PyQOB.SystemFindDevice(SERIAL))
    try:
        if not camera.IsValid() or not camera.Open():
            _fail(f"{model}.Open")
        yield camera
        camera.Close()
    finally:
        kind.Destroy(camera)


def _lens(camera, model):
    """The reference camera's (camera matrix, distortion)."""
    left = () if model == "X1" else (PyQOB.CameraID.CameraID_Left,)
    ok, k, dist = camera.GetIntrinsicParameters(*left)
    if not ok:
        _fail(f"{model}.GetIntrinsicParameters")
    return np.array(k, float).reshape(3, 3), np.array(dist, float)


def _configure(config):
    try:
        qob_emulator.configure([config])
    except qob_emulator.EmulatorError as e:
        raise CaptureError(str(e)) from e


def capture(config, mode, exposure_ms):
    """Configures the one device and captures once: points, image, lens and ground truth."""
    start()  # a no-op once the system runs
    _configure(config)
    model = config["model"]
    with _opened(model) as camera:
        if not camera.Capture(_options(model, mode, exposure_ms)):
            _fail(f"{model}.Capture")
        camera_matrix, distortion = _lens(camera, model)
        image = camera.GetImage(*(() if model == "X1" else (PyQOB.CameraID.CameraID_Left,)))
        points = np.array(camera.GetPointMap())  # copies: the camera's maps end with it
        rgb = _rgb(image)
        truth = qob_emulator.ground_truth(SERIAL)
    return Captured(points, rgb, camera_matrix, distortion, truth.object_index)


def intrinsics(device):
    """(camera matrix, distortion, (width, height)) of the spec's device: also tries its
    configuration on the emulator, which refuses what the model cannot do."""
    start()
    _configure(device_config(device))
    with _opened(device["model"]) as camera:
        camera_matrix, distortion = _lens(camera, device["model"])
        ok, limits = camera.GetRoiRange()
        if not ok:
            _fail(f"{device['model']}.GetRoiRange")
    return camera_matrix, distortion, (limits.width_max, limits.height_max)
