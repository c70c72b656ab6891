"""Calibrating a 2-D camera mounted next to an X1: its extrinsic from three views of a board of
coded markers, then the X1's point cloud as that camera sees it.

    python examples/calibrate_external_camera.py [output-folder]      (default: demo-output/)

Against the emulator, two X1 devices stand side by side in one scene: the first is the 3-D
device, the second lends its camera as the external one. The board is put in three poses; each
view keeps the 3-D device's image and point map (cloned, since a capture overwrites the
camera's own) and the external camera's grey image. The script prints the extrinsic (external
camera frame from the 3-D device's point-map frame, mm) with its RMS reprojection error, and
writes external_points.ply: the first view's points on the external camera's pixels, coloured by
its image.
"""

import os
import sys

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions

SCANNER, CAMERA = "QX1-3D-0001", "QX1-CAM-0002"
CODES = [1, 3, 5, 7, 9, 11, 13, 15, 19, 21, 23, 25]
SPOTS = [(x, y) for y in (-45, 0, 45) for x in (-75, -25, 25, 75)]
# Three depths and tilts: the extrinsic's rotation and translation are only told apart when the
# board is seen at different distances.
BOARD_POSES = [([0, 0, 320], [0.3, -0.25, 0.05]),
               ([10, -5, 400], [-0.25, 0.35, -0.1]),
               ([-5, 8, 480], [0.15, 0.2, 0.4])]


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


def devices(board_pose):
    """The emulator's configuration: both devices in one scene with the board in one pose."""
    center, rotation = board_pose
    board = {"type": "board", "center": center, "rotation": rotation, "size": [200, 150],
             "markers": [{"code": c, "x": x, "y": y, "r0": 5.5} for c, (x, y) in zip(CODES, SPOTS)]}
    backdrop = {"type": "plane", "point": [0, 0, 600], "normal": [0, 0, -1], "albedo": 0.5}
    scene = {"seed": 11, "noise": True, "objects": [board, backdrop]}
    return [
        {"model": "X1", "serial": SCANNER, "resolution": {"width": 640, "height": 512},
         "scene": scene, "time_scale": 0},
        {"model": "X1", "serial": CAMERA, "resolution": {"width": 640, "height": 480},
         "scene": scene, "time_scale": 0,
         "pose": {"rotation": [0.02, -0.15, -0.01], "translation": [60, -8, 10]}},
    ]


def open_x1(serial):
    camera = X1.Create(PyQOB.SystemFindDevice(serial))
    if not camera.IsValid() or not camera.Open():
        fail("opening " + serial)
    return camera


def grey(image):
    """The image's grey values, one byte per pixel, row by row."""
    pixels = np.asarray(image)
    if pixels.ndim == 2:
        return pixels.copy()
    return np.round(pixels.astype(float) @ [0.299, 0.587, 0.114]).astype(np.uint8)


def capture_view(board_pose):
    """The 3-D device's image and point map (clones that outlive the devices) and the external
    camera's image (a clone) with its grey bytes and intrinsics."""
    if not PyQOB.SystemInit():
        fail("SystemInit")
    # Once the system runs: SystemInit would replace the devices by those of a
    # QOB_EMULATOR_CONFIG file.
    qob_emulator.configure(devices(board_pose))
    scanner, camera = open_x1(SCANNER), open_x1(CAMERA)
    try:
        if not scanner.Capture(X1_CaptureOptions()):
            fail("Capture")
        view = {"image": scanner.GetImage().Clone(), "points": scanner.GetPointMap().Clone()}
        if not camera.Capture2D():
            fail("Capture2D")
        view["external"] = camera.GetImage().Clone()
        ok, view["K"], view["dist"] = camera.GetIntrinsicParameters()
        if not ok:
            fail("GetIntrinsicParameters")
        return view
    finally:
        X1.Destroy(scanner)
        X1.Destroy(camera)
        PyQOB.SystemShutdown()


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(output, exist_ok=True)

    views = [capture_view(pose) for pose in BOARD_POSES]
    size = views[0]["external"].GetSize()
    arguments = []
    for view in views:
        arguments += [view["image"], view["points"], grey(view["external"])]
    ok, extrinsic, rms = PyQOB.GetExternalCameraExtrinsicMatrix(
        *arguments, size.width, size.height, views[0]["K"], views[0]["dist"])
    if not ok:
        fail("GetExternalCameraExtrinsicMatrix")
    print("extrinsic (external camera <- 3-D device, mm):")
    for row in np.reshape(extrinsic, (4, 4)):
        print("  " + " ".join(f"{v:11.6f}" for v in row))
    print(f"RMS reprojection error: {rms:.3f} px")

    resampled = PyQOB.GetExternalCameraPointMap(views[0]["points"], size.width, size.height,
                                                views[0]["K"], views[0]["dist"], extrinsic)
    if not resampled.IsValid():
        fail("GetExternalCameraPointMap")
    points = np.asarray(resampled)
    print(f"external point map {size.width} x {size.height}: "
          f"{np.isfinite(points[:, :, 2]).sum()} pixels with a point")
    path = os.path.join(output, "external_points.ply")
    if not resampled.SaveWithImage(path, views[0]["external"], PyQOB.Millimeter, True):
        fail("saving external_points.ply")
    print("wrote", path)

    PyQOB.PointMap.Destroy(resampled)
    for view in views:
        PyQOB.Image.Destroy(view["image"])
        PyQOB.Image.Destroy(view["external"])
        PyQOB.PointMap.Destroy(view["points"])


if __name__ == "__main__":
    main()
