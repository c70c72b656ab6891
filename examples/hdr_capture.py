"""HDR: one capture that measures a dark part and a bright part of a scene alike.

    python examples/hdr_capture.py [output-folder]      (default: demo-output/)

A single exposure suits one brightness: a short one leaves the fringes on a dark surface too weak
to decode, a long one saturates a bright surface, and either way that part has no points. An HDR
capture takes several exposures and keeps, pixel by pixel, the best unsaturated one.

Against the emulator the scene is a near-black box beside a white one. The script captures with
a short and with a long exposure, then with the exposures that GetAutoHdrCaptureSetting picks,
prints the valid points on each box for all three, and writes into the folder hdr_points.ply
(the HDR capture, coloured by its image) and hdr_boxes.png, 640 x 480: that cloud drawn as
render_point_cloud.py draws point_cloud.png, seen from the left: both boxes whole in front of the
wall, where the boxes hide a part of the wall from the camera.
"""

import os
import sys

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions

from pictures import save_image
from render_point_cloud import read_ply, render

SERIAL = "QX1-HDR-0001"
# Two boxes side by side, fronts facing the device at 330 mm: (name, centre x in mm, albedo).
BOXES = [("dark", -45.0, 0.02), ("bright", 45.0, 1.0)]
BOX_SIZE = (80.0, 110.0, 40.0)  # width, height, depth (mm)
BOX_Z = 350.0  # the boxes' centre; their fronts lie 20 mm nearer
# hdr_boxes.png: its viewpoint, and its colours lifted off black so that the near-black box shows
# its shading.
VIEW = {"yaw": -35.0, "pitch": 15.0}
LIFT = 48


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


def configure():
    """One small X1 facing the two boxes in front of a grey wall."""
    objects = [{"type": "box", "center": [x, 0.0, BOX_Z], "size": list(BOX_SIZE), "albedo": albedo}
               for _, x, albedo in BOXES]
    objects.append({"type": "plane", "point": [0, 0, 480], "normal": [0, 0, -1], "albedo": 0.3})
    qob_emulator.configure([{"model": "X1", "serial": SERIAL, "time_scale": 0,
                             "resolution": {"width": 320, "height": 256},
                             "scene": {"seed": 5, "noise": True, "objects": objects}}])


def counts(points):
    """Valid points on each box: those that lie inside its volume (with 2 mm to spare)."""
    found = {}
    half = np.array(BOX_SIZE) / 2 + 2.0
    for name, x, _ in BOXES:
        inside = np.all(np.abs(points - (x, 0.0, BOX_Z)) <= half, axis=2)  # NaN compares False
        found[name] = int(inside.sum())
    return found


def capture(camera, options, label):
    if not camera.Capture(options):
        fail(f"Capture ({label})")
    found = counts(np.asarray(camera.GetPointMap()))
    print(f"{label:34s} " + "  ".join(f"{name} box {n:6d}" for name, n in found.items()))
    return found


def single(exposure_ms):
    options = X1_CaptureOptions()
    options.exposure_time_3d = exposure_ms
    return options


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(output, exist_ok=True)

    if not PyQOB.SystemInit():
        fail("SystemInit")
    configure()  # once the system runs: SystemInit may load devices of its own
    camera = X1.Create(PyQOB.SystemFindDevice(SERIAL))
    if not camera.IsValid():
        fail("X1.Create")
    try:
        if not camera.Open():
            fail("Open")
        print("valid points per box:")
        capture(camera, single(8), "one exposure of 8 ms")
        capture(camera, single(40), "one exposure of 40 ms")

        # The SDK measures the scene and picks one exposure per brightness it finds.
        ok, hdr = camera.GetAutoHdrCaptureSetting()
        if not ok:
            fail("GetAutoHdrCaptureSetting")
        times = [hdr.GetHDRExposureTimeContent(i) for i in range(hdr.hdr_exposure_times)]
        hdr.calc_normal = True  # for the shading of hdr_boxes.png
        capture(camera, hdr, "HDR of " + " + ".join(f"{t} ms" for t in times))

        path = os.path.join(output, "hdr_points.ply")
        if not camera.GetPointMap().SaveWithImage(path, camera.GetImage(), PyQOB.Millimeter, True):
            fail("saving hdr_points.ply")
        print("wrote", path)
        camera.Close()
    finally:
        X1.Destroy(camera)
        PyQOB.SystemShutdown()

    vertices, size = read_ply(path)
    for channel in ("red", "green", "blue"):
        vertices[channel] = LIFT + vertices[channel] * ((255 - LIFT) / 255)
    picture = os.path.join(output, "hdr_boxes.png")
    save_image(render(vertices, size, **VIEW), picture)
    print("wrote", picture)


if __name__ == "__main__":
    main()
