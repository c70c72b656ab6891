"""Helpers for the camera tests: small configured devices, open cameras, and the camera model
exactly as the SDK reports it, in NumPy, to compare captures with the scene's ground truth."""

import contextlib
import os

import numpy as np

import PyQOB
import qob_emulator

SMALL = {"width": 320, "height": 256}

# How the devices these helpers build compute their 3-D captures ("analytic" or "patterns");
# None leaves the device's default. The each_fidelity fixture sets it; QOB_TEST_FIDELITY sets it
# for a whole run (to try every test against the other fidelity).
FIDELITY = os.environ.get("QOB_TEST_FIDELITY") or None


def error():
    """The last error as (code, message)."""
    return PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()


def listed_devices(config):
    """Configures the devices, initialises the system and lists them in configuration order."""
    qob_emulator.configure(config)
    assert PyQOB.SystemInit()
    _, found = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    return found


def option_fields(opts):
    """Everything an X1_CaptureOptions shows, as plain values."""
    names = [n for n, v in vars(type(opts)).items() if isinstance(v, property)]
    values = {n: getattr(opts, n) for n in names}
    values["roi"] = (opts.roi.x, opts.roi.y, opts.roi.width, opts.roi.height)
    for getter in ("GetHDRExposureTimeContent", "GetHDRGainContent", "GetHDRScanTimesContent",
                   "GetHDRProjectorBrightnessContent"):
        values[getter] = [getattr(opts, getter)(i) for i in range(3)]
    return values


def x1_device(serial="QX1TEST0001", scene=None, resolution=SMALL, **keys):
    device = {"model": "X1", "serial": serial, "resolution": resolution, "time_scale": 0}
    if FIDELITY is not None:
        device["fidelity"] = FIDELITY
    if scene is not None:
        device["scene"] = scene
    device.update(keys)
    return device


@contextlib.contextmanager
def open_cameras(*devices):
    """Configures the devices, opens an X1 on each, yields the cameras, destroys them after."""
    qob_emulator.configure(list(devices))
    assert PyQOB.SystemInit()
    cameras = []
    try:
        for device in devices:
            handle = PyQOB.SystemFindDevice(device["serial"])
            camera = PyQOB.X1.Create(handle)
            assert camera.IsValid(), PyQOB.GetLastErrorMessage()
            assert camera.Open(), PyQOB.GetLastErrorMessage()
            cameras.append(camera)
        yield cameras
    finally:
        for camera in cameras:
            PyQOB.X1.Destroy(camera)
        PyQOB.SystemShutdown()


@contextlib.contextmanager
def open_x1(scene=None, **keys):
    with open_cameras(x1_device(scene=scene, **keys)) as (camera,):
        yield camera


def capture(camera, **fields):
    """Captures with default options changed by fields; the point map as an (h, w, 3) copy."""
    options = PyQOB.X1_CaptureOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    assert camera.Capture(options), PyQOB.GetLastErrorMessage()
    return np.array(camera.GetPointMap())


class CameraModel:
    """The camera as GetIntrinsicParameters and GetExtrinsicMatrix report it (float32 values)."""

    def __init__(self, camera):
        ok, k, dist = camera.GetIntrinsicParameters()
        assert ok, PyQOB.GetLastErrorMessage()
        ok, extrinsic = camera.GetExtrinsicMatrix()
        assert ok, PyQOB.GetLastErrorMessage()
        self.k = np.array(k, dtype=np.float64).reshape(3, 3)
        self.dist = np.array(dist, dtype=np.float64)
        self.extrinsic = np.array(extrinsic, dtype=np.float64).reshape(4, 4)

    def project(self, points):
        """Pixel (u, v) of camera-frame points (..., 3), with the 5 distortion terms."""
        return project(points, self.k, self.dist)

    def to_projector(self, points):
        return points @ self.extrinsic[:3, :3].T + self.extrinsic[:3, 3]

    def projector_centre(self):
        """The projector's optical centre in the camera frame."""
        rotation, translation = self.extrinsic[:3, :3], self.extrinsic[:3, 3]
        return -rotation.T @ translation


def project(points, k, dist):
    """Pixel (u, v) of camera-frame points (..., 3) through the camera matrix k and the 5
    distortion terms: the documented model."""
    k1, k2, p1, p2, k3 = dist
    x = points[..., 0] / points[..., 2]
    y = points[..., 1] / points[..., 2]
    r2 = x * x + y * y
    radial = 1 + k1 * r2 + k2 * r2**2 + k3 * r2**3
    xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return np.stack([k[0, 0] * xd + k[0, 2], k[1, 1] * yd + k[1, 2]], -1)


def projector_pixels(points, projector):
    """Projector pixel (column, row) of reference-camera-frame points (..., 3), through the
    projector that qob_emulator.pattern_images reports."""
    rotation, translation = projector.extrinsic[:3, :3], projector.extrinsic[:3, 3]
    return project(points @ rotation.T + translation, projector.camera_matrix,
                   projector.distortion)


def pixel_grid(height, width):
    v, u = np.mgrid[0:height, 0:width]
    return np.stack([u, v], -1).astype(np.float64)


X2_SMALL = [{"width": 320, "height": 200}, {"width": 320, "height": 200}]


def x2_device(serial="QX2TEST0001", scene=None, resolution=X2_SMALL, **keys):
    device = {"model": "X2", "serial": serial, "resolution": resolution, "time_scale": 0}
    if FIDELITY is not None:
        device["fidelity"] = FIDELITY
    if scene is not None:
        device["scene"] = scene
    device.update(keys)
    return device


@contextlib.contextmanager
def open_x2(scene=None, **keys):
    """Configures one X2, opens it, yields the camera, destroys it after."""
    device = x2_device(scene=scene, **keys)
    qob_emulator.configure([device])
    assert PyQOB.SystemInit()
    camera = PyQOB.X2.Create(PyQOB.SystemFindDevice(device["serial"]))
    try:
        assert camera.IsValid(), PyQOB.GetLastErrorMessage()
        assert camera.Open(), PyQOB.GetLastErrorMessage()
        if camera.GetProtectiveCoverStatus()[0]:
            assert camera.OpenProtectiveCover(), PyQOB.GetLastErrorMessage()
        yield camera
    finally:
        PyQOB.X2.Destroy(camera)
        PyQOB.SystemShutdown()
