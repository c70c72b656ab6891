"""The typical capture, written for the type checker: tests/module/test_stubs.py checks it with
``mypy --strict`` against the installed stubs, and runs it against the emulator.

List the devices, open the first X1, capture, read the point map as NumPy (a view of the SDK's
points) and look for coded circle markers in the image, with their 3-D points.
"""

from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

import PyQOB
import qob_emulator


@dataclass
class Capture:
    serial: str
    points: npt.NDArray[np.float64]  # (height, width, 3), millimetres, NaN where nothing was seen
    markers: list[tuple[int, npt.NDArray[np.float64]]]  # code, 3-D point of the centre


def fail(what: str) -> RuntimeError:
    return RuntimeError(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


BOARD_MARKERS = {1: (-50, -35), 3: (50, -35), 5: (-50, 35), 7: (50, 35)}  # code: mm on the board


def emulate_board(serial: str, distance_mm: float) -> None:
    """Emulator only: one small X1 facing a board with four markers at the given distance."""
    board = {"type": "board", "center": [0, 0, distance_mm], "size": [200, 160],
             "markers": [{"code": code, "x": x, "y": y, "r0": 8}
                         for code, (x, y) in BOARD_MARKERS.items()]}
    qob_emulator.configure([{"model": "X1", "serial": serial, "time_scale": 0,
                             "resolution": {"width": 320, "height": 256},
                             "scene": {"noise": False, "objects": [board]}}])


def first_x1() -> tuple[PyQOB.Device, PyQOB.DeviceInfo]:
    status, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    for device in devices:
        ok, info = device.GetDeviceInfo()
        if ok and info.support_x1:
            return device, info
    raise fail(f"finding an X1 (status {status})")


def capture() -> Capture:
    if not PyQOB.SystemInit():
        raise fail("SystemInit")
    try:
        device, info = first_x1()
        camera = PyQOB.X1.Create(device)
        if not camera.IsValid():
            raise fail("X1.Create")
        try:
            if not camera.Open():
                raise fail("Open")
            options = PyQOB.X1_CaptureOptions()
            options.calc_normal = True
            options.roi = PyQOB.ROI(0, 0, 0, 0)  # the whole image, as by default
            if not camera.Capture(options):
                raise fail("Capture")
            point_map: PyQOB.PointMap = camera.GetPointMap()
            points: npt.NDArray[np.float64] = np.array(point_map)
            found = PyQOB.DetectCodedCircleMarker(camera.GetImage(), PyQOB.CodedCircleMarkerType())
            markers = [(m.code, points[round(m.y), round(m.x)]) for m in found]
            camera.Close()
            return Capture(info.sn, points, markers)
        finally:
            PyQOB.X1.Destroy(camera)
    finally:
        PyQOB.SystemShutdown()


if __name__ == "__main__":
    emulate_board("QX1EXAMPLE", 400.0)
    result = capture()
    valid = np.isfinite(result.points[:, :, 2])
    print(f"{result.serial}: {int(valid.sum())} points, {len(result.markers)} markers")
