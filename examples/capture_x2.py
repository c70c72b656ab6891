"""A two-camera capture: open the X2 (and its protective cover), capture, and read both images,
the point cloud and the correspondence map with NumPy.

    python examples/capture_x2.py [output-folder]      (default: demo-output/)

Writes into the folder x2_left.png and x2_right.png (the two 2-D images), x2_points.ply (the
point cloud on the left camera's grid, coloured by the left image) and x2_correspondence.png,
640 x 480. Above in it, the left and the right image side by side, lines joining a sparse set of
left pixels (spread over the image, each at a height of its own) to their matches in the right
image. Below, the correspondence map colour-coded over the left image's grid: left, how far each
match lies to the right of its pixel (x_right - x_left); right, how far below it (y_right -
y_left); in 16 bands from violet (least) to yellow (most), black where a pixel has no match.
"""

import os
import sys

import numpy as np

import PyQOB
from PyQOB import CameraID, X2, X2_CaptureOptions

from pictures import colour_values, draw_line, palette, paste, save_image

PANEL = (320, 240)  # each of x2_correspondence.png's four panels (width, height)
GRID = (6, 4)  # the left pixels joined to their matches: columns x rows, each column shifted down


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


def correspondence_picture(left, right, match):
    """x2_correspondence.png's pixels (BGR) from the two images and the correspondence map."""
    width, height = PANEL
    canvas = np.full((2 * height, 2 * width, 3), 24, np.uint8)
    (lx, ly), left_scale = paste(canvas, left, 0, 0, width, height)
    (rx, ry), right_scale = paste(canvas, right, width, 0, width, height)
    rows, cols = match.shape[:2]
    found = np.isfinite(match).all(axis=2)
    u, v = np.meshgrid(np.arange(cols, dtype=float), np.arange(rows, dtype=float))
    for offset, column in ((match[..., 0] - u, 0), (match[..., 1] - v, width)):
        bands = colour_values(np.where(found, offset, np.nan), steps=16)
        paste(canvas, bands, column, height, width, height)

    # A grid of left pixels whose columns step down by a share of a row, so that no two of the
    # nearly level lines overlap; each pixel moved to the nearest with a match within reach.
    nx, ny = GRID
    reach = min(cols / nx, rows / ny) / 2
    ys, xs = np.nonzero(found)
    colours = palette(nx * ny)
    for n, (gx, gy) in enumerate((cols * (i + 0.5) / nx, rows * (j + (i + 0.5) / nx) / ny)
                                 for j in range(ny) for i in range(nx)):
        k = np.argmin(np.hypot(xs - gx, ys - gy)) if len(xs) else None
        if k is None or np.hypot(xs[k] - gx, ys[k] - gy) > reach:
            continue
        mx, my = match[ys[k], xs[k]]
        # Pixel (x, y) of an image covers x - 0.5 to x + 0.5: scale about its corner.
        start = (lx + (xs[k] + 0.5) * left_scale - 0.5, ly + (ys[k] + 0.5) * left_scale - 0.5)
        end = (rx + (mx + 0.5) * right_scale - 0.5, ry + (my + 0.5) * right_scale - 0.5)
        draw_line(canvas, start, end, colours[n])
        for dot in (start, end):
            draw_line(canvas, dot, dot, colours[n], thickness=4)
    return canvas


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
        save_image(correspondence_picture(np.asarray(left), np.asarray(right), match),
                   os.path.join(output, "x2_correspondence.png"))
        print("wrote", os.path.join(output, "x2_correspondence.png"))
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
