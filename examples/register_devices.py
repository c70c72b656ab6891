"""Registering two devices: the transform between two X1 devices from the coded markers they
both see, then one device's point cloud brought into the other's frame.

    python examples/register_devices.py [output-folder]      (default: demo-output/)

Each device captures a board printed with coded circle markers. DetectCodedCircleMarker lists
the markers in each image; GetTwoCameraTransformByCodedCircleMarker matches the codes seen by
both and returns how many markers it used, and R and t with p_second = R @ p_first + t (mm); TransformPointCloud applies them.

Against the emulator both devices stand in one scene at poses the script chooses, so the true
transform is known: the script prints the transform found, its error against the truth (angle
and shift) and how far the transformed points land from where the true transform puts them,
and writes registered_first.ply (the first device's cloud in the second device's frame) and
registered_second.ply (the second device's own cloud), which overlay in any PLY viewer.

It also writes registration.png, 640 x 480: the board's points of both devices drawn as
render_point_cloud.py draws point_cloud.png, the first device's orange and the second's blue,
each shaded by its own image so that the markers show. Above, before the registration: each
cloud in its own device's frame, the two drawn as if those frames were one. Below, after it: the
first cloud brought into the second device's frame, where the two boards lie on each other (their
colours mix, whichever point is nearer winning each pixel).
"""

import os
import sys

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import CodedCircleMarkerType, X1, X1_CaptureOptions

from pictures import save_image
from render_point_cloud import render

FIRST, SECOND = "QX1-CELL-A", "QX1-CELL-B"
# Device poses in the scene (p_scene = R p_device + t): the first at the origin, the second
# 90 mm to its right, turned to look at the board.
POSES = {FIRST: {"rotation": [0.0, 0.0, 0.0], "translation": [0.0, 0.0, 0.0]},
         SECOND: {"rotation": [0.03, -0.2, 0.02], "translation": [90.0, -10.0, 15.0]}}
CODES = [1, 3, 5, 7, 9, 11, 13, 15, 19, 21, 23, 25]
SPOTS = [(x, y) for y in (-40, 0, 40) for x in (-75, -25, 25, 75)]
# registration.png: each device's colour (BGR), the viewpoint, every how many pixels of a
# capture's grid a point is drawn in each direction (the panels are small), and the depth in
# each device's frame that parts the board (about 340 mm away) from the wall (500 mm and more).
TINTS = {FIRST: (40, 140, 240), SECOND: (230, 150, 50)}
VIEW = {"yaw": -20.0, "pitch": 20.0, "zoom": 1.3}
STRIDE = 2
BOARD_DEPTH = 420.0


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


def rotation(vector):
    """The rotation matrix of a rotation vector (axis times angle, radians)."""
    angle = np.linalg.norm(vector)
    if angle == 0:
        return np.eye(3)
    x, y, z = np.asarray(vector, float) / angle
    k = np.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def configure():
    """Both devices in one scene: a board of 12 markers at 340 mm, a grey wall behind it."""
    board = {"type": "board", "center": [10, 0, 340], "rotation": [0.1, -0.12, 0.03],
             "size": [210, 150],
             "markers": [{"code": c, "x": x, "y": y, "r0": 5} for c, (x, y) in zip(CODES, SPOTS)]}
    wall = {"type": "plane", "point": [0, 0, 520], "normal": [0, 0, -1], "albedo": 0.5}
    scene = {"seed": 3, "noise": True, "objects": [board, wall]}
    qob_emulator.configure([{"model": "X1", "serial": serial, "time_scale": 0,
                             "resolution": {"width": 640, "height": 512},
                             "scene": scene, "pose": POSES[serial]} for serial in (FIRST, SECOND)])


def capture(serial):
    """A capture of the device: clones of its image and point map, which outlive the camera."""
    camera = X1.Create(PyQOB.SystemFindDevice(serial))
    try:
        if not camera.IsValid() or not camera.Open():
            fail("opening " + serial)
        if not camera.Capture(X1_CaptureOptions()):
            fail("Capture of " + serial)
        return camera.GetImage().Clone(), camera.GetPointMap().Clone()
    finally:
        X1.Destroy(camera)


def true_transform():
    """From the poses: p_scene = R1 p1 + t1 = R2 p2 + t2, so p2 = R2^T R1 p1 + R2^T (t1 - t2)."""
    r1, r2 = (rotation(POSES[s]["rotation"]) for s in (FIRST, SECOND))
    t1, t2 = (np.array(POSES[s]["translation"], float) for s in (FIRST, SECOND))
    return r2.T @ r1, r2.T @ (t1 - t2)


def tinted_vertices(points, image, tint, board):
    """The points of a capture (h, w, 3) where board is True as the vertices render() draws,
    every STRIDE-th pixel of each row and column, in the tint shaded by the image's grey."""
    points, image = points[::STRIDE, ::STRIDE], image[::STRIDE, ::STRIDE]
    vertices = np.zeros(points.shape[:2], [(c, "<f8") for c in "xyz"] +
                        [(c, "u1") for c in ("blue", "green", "red")])
    for i, c in enumerate("xyz"):
        vertices[c] = np.where(board[::STRIDE, ::STRIDE], points[..., i], np.nan)
    grey = image.mean(axis=2) / 255.0
    for i, c in enumerate(("blue", "green", "red")):
        vertices[c] = np.round(tint[i] * (0.25 + 0.75 * grey))
    return vertices.ravel()


def registration_picture(before, after, second, images):
    """registration.png's pixels (BGR): the first device's points before and after the
    transform, each over the second's, in two panels one above the other."""
    first_image, second_image = images
    with np.errstate(invalid="ignore"):  # NaN is no board
        first_board, second_board = before[..., 2] < BOARD_DEPTH, second[..., 2] < BOARD_DEPTH
    theirs = tinted_vertices(second, second_image, TINTS[SECOND], second_board)
    panels = [render(np.concatenate([tinted_vertices(mine, first_image, TINTS[FIRST],
                                                     first_board), theirs]),
                     width=640, height=240, **VIEW) for mine in (before, after)]
    panels[0][-1] = 0  # a dark line between the panels
    return np.concatenate(panels)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(output, exist_ok=True)

    if not PyQOB.SystemInit():
        fail("SystemInit")
    try:
        configure()
        (image1, points1), (image2, points2) = capture(FIRST), capture(SECOND)
    finally:
        PyQOB.SystemShutdown()  # images and point maps made by Clone live on

    family = CodedCircleMarkerType()  # N = 12, ratios 2 and 3: the board's markers
    seen = [{m.code for m in PyQOB.DetectCodedCircleMarker(image, family)}
            for image in (image1, image2)]
    print(f"markers seen: {len(seen[0])} by {FIRST}, {len(seen[1])} by {SECOND}, "
          f"{len(seen[0] & seen[1])} by both")

    code, r, t = PyQOB.GetTwoCameraTransformByCodedCircleMarker(points1, image1, points2, image2,
                                                                family)
    if code < 0:  # otherwise the number of markers the transform was fitted to
        fail("GetTwoCameraTransformByCodedCircleMarker")
    print(f"{SECOND} <- {FIRST}, fitted to {code} markers: R =")
    for row in r:
        print("  " + " ".join(f"{v:10.6f}" for v in row))
    print("  t =", " ".join(f"{v:.3f}" for v in t), "mm")

    r_true, t_true = true_transform()
    angle = np.degrees(np.arccos(np.clip((np.trace(r_true.T @ r) - 1) / 2, -1, 1)))
    print(f"against the true poses: rotation off by {angle:.4f} deg, "
          f"translation off by {np.linalg.norm(t - t_true):.3f} mm")

    # Bring the first cloud into the second device's frame, in place, and measure each point
    # against where the true transform puts it.
    original = np.array(points1)  # a copy of the points before the transform
    PyQOB.TransformPointCloud(r, t, points1)
    moved = np.asarray(points1)
    valid = np.isfinite(original[:, :, 2])
    expected = original[valid] @ r_true.T + t_true
    residual = np.linalg.norm(moved[valid] - expected, axis=1)
    print(f"residual over {valid.sum()} points: RMS {np.sqrt(np.mean(residual ** 2)):.3f} mm, "
          f"largest {residual.max():.3f} mm")

    picture = os.path.join(output, "registration.png")
    save_image(registration_picture(original, moved, np.asarray(points2),
                                    (np.asarray(image1), np.asarray(image2))), picture)
    print("wrote", picture)
    for name, points, image in (("registered_first.ply", points1, image1),
                                ("registered_second.ply", points2, image2)):
        path = os.path.join(output, name)
        if not points.SaveWithImage(path, image, PyQOB.Millimeter, True):
            fail("saving " + name)
        print("wrote", path)
    for image, points in ((image1, points1), (image2, points2)):
        PyQOB.Image.Destroy(image)
        PyQOB.PointMap.Destroy(points)


if __name__ == "__main__":
    main()
