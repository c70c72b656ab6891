"""The typical capture: list the devices, open the X1, capture, and read the results with NumPy.

    python examples/capture_x1.py [output-folder]      (default: demo-output/)

Writes x1_image.png (the 2-D image), x1_points.ply (the point cloud, coloured by the image) and
x1_depth.npy (the depth map, float64 millimetres) into the folder. Against the emulator it
images the device's default scene; against a real device, whatever is in front of it.
"""

import os
import sys

import numpy as np

import PyQOB
from PyQOB import SystemListDeviceTypeEnum, X1, X1_CaptureOptions


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(output, exist_ok=True)

    PyQOB.SystemInit()
    status, devices = PyQOB.SystemListDevices(SystemListDeviceTypeEnum.All)
    x1_devices = []
    for device in devices:
        ok, info = device.GetDeviceInfo()
        if ok and info.support_x1:
            x1_devices.append((device, info))
    if status != 0 or not x1_devices:
        fail("finding an X1")
    device, info = x1_devices[0]
    print(f"device {info.sn}: {info.workingdist_near_mm} to {info.workingdist_far_mm} mm")

    camera = X1.Create(device)
    if not camera.IsValid():
        fail("X1.Create")
    try:
        if not camera.Open():
            fail("Open")
        options = X1_CaptureOptions()
        options.calc_normal = True
        if not camera.Capture(options):
            fail("Capture")

        image = camera.GetImage()
        point_map = camera.GetPointMap()
        depth = camera.GetDepthMap()
        points = np.asarray(point_map)  # (height, width, 3) float64 mm, a view, no copy
        valid = np.isfinite(points[:, :, 2])
        z = points[:, :, 2][valid]
        print(f"captured {points.shape[1]} x {points.shape[0]}: {valid.sum()} valid points, "
              f"z from {z.min():.1f} to {z.max():.1f} mm")

        ok, k, dist = camera.GetIntrinsicParameters()
        print(f"fx = {k[0]:.1f}, fy = {k[4]:.1f}, cx = {k[2]:.2f}, cy = {k[5]:.2f}")

        files = {
            "x1_image.png": image.SaveImage(os.path.join(output, "x1_image.png")),
            "x1_points.ply": point_map.SaveWithImage(
                os.path.join(output, "x1_points.ply"), image, PyQOB.Millimeter, True),
            "x1_depth.npy": depth.SaveDepthMap(os.path.join(output, "x1_depth.npy"), True),
        }
        for name, saved in files.items():
            if not saved:
                fail("saving " + name)
            print("wrote", os.path.join(output, name))
        camera.Close()
    finally:
        X1.Destroy(camera)
        PyQOB.SystemShutdown()


if __name__ == "__main__":
    main()
