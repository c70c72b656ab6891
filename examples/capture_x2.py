"""A two-camera capture: open the X2 (and its protective cover), capture, and read both images,
the point cloud and the correspondence map with NumPy.

    python examples/capture_x2.py [output-folder]      (default: demo-output/)

Writes x2_left.png and x2_right.png (the two 2-D images) and x2_points.ply (the point cloud on
the left camera's grid, coloured by the left image) into the folder.
"""

import os
import sys

import numpy as np

import PyQOB
from PyQOB import CameraID, X2, X2_CaptureOptions


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(output, exist_ok=True)

    PyQOB.SystemInit()
    _, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    stereo = [d for d in devices if d.GetDeviceInfo()[1].support_x2]
    if not stereo:
        fail("finding an X2")
    camera = X2.Create(stereo[0])
    if not camera.IsValid():
        fail("X2.Create")
    try:
        if not camera.Open():
            fail("Open")
        ok, status = camera.GetProtectiveCoverStatus()
        if ok and status != PyQOB.ProtectiveCoverStatus.ProtectiveCoverStatus_Open:
            if not camera.OpenProtectiveCover():  # waits until the cover is open
                fail("OpenProtectiveCover")

        options = X2_CaptureOptions()
        options.exposure_time_2d = 30  # the default scene lies far: a longer 2-D exposure
        options.correspond2d = True
        options.projector_color = PyQOB.ProjectorColor_White  # the images then show true colours
        if not camera.Capture(options):
            fail("Capture")

        points = np.asarray(camera.GetPointMap())  # (height, width, 3) mm, left camera frame
        valid = np.isfinite(points[:, :, 2])
        match = np.asarray(camera.GetCorrespondMap())  # (height, width, 2): x, y in the right image
        print(f"captured {points.shape[1]} x {points.shape[0]}: {valid.sum()} valid points; "
              f"left pixel (0, 0)'s match lies {'nowhere' if np.isnan(match[0, 0, 0]) else match[0, 0]}")
        ok, extrinsic = camera.GetExtrinsicMatrix(CameraID.CameraID_Right)
        print("left to right camera, translation (mm):",
              np.round(np.array(extrinsic).reshape(4, 4)[:3, 3], 1).tolist())

        left = camera.GetImage(CameraID.CameraID_Left)
        right = camera.GetImage(CameraID.CameraID_Right)
        point_map = camera.GetPointMap()
        files = {
            "x2_left.png": left.SaveImage(os.path.join(output, "x2_left.png")),
            "x2_right.png": right.SaveImage(os.path.join(output, "x2_right.png")),
            "x2_points.ply": point_map.SaveWithImage(
                os.path.join(output, "x2_points.ply"), left, PyQOB.Millimeter, True),
        }
        for name, saved in files.items():
            if not saved:
                fail("saving " + name)
            print("wrote", os.path.join(output, name))
        camera.Close()
    finally:
        X2.Destroy(camera)
        PyQOB.SystemShutdown()


if __name__ == "__main__":
    main()
