"""Create an image and a point map, fill them through NumPy, save them and load them back.

    python examples/image_and_point_map.py [output-folder]      (default: demo-output/)

Writes image.png, image.jpg, points.ply (binary, with normals and the image's colours) and
points_m.ply (ASCII, in metres) into the folder. No camera and no SystemInit are needed.
"""

import os
import sys

import numpy as np

import PyQOB
from PyQOB import ImageTypeEnum, PointMapTypeEnum, PointMapUnitEnum, Size

WIDTH, HEIGHT = 320, 240


def make_image():
    """A colour test card: hue across, brightness down (BGR8 keeps B, G, R in memory)."""
    image = PyQOB.ImageCreate(ImageTypeEnum.BGR8, Size(WIDTH, HEIGHT))
    pixels = np.asarray(image)  # (240, 320, 3) uint8, a view of the SDK's own memory
    x = np.linspace(0, 1, WIDTH)[None, :]
    y = np.linspace(1, 0.3, HEIGHT)[:, None]
    pixels[:, :, 2] = 255 * x * y  # red
    pixels[:, :, 1] = 255 * (1 - x) * y  # green
    pixels[:, :, 0] = 128 * y  # blue
    return image


def make_point_map():
    """A sphere in front of a plane, seen by a pinhole camera; pixels that miss are NaN."""
    point_map = PyQOB.PointMapCreate(PointMapTypeEnum.PointsNormals, Size(WIDTH, HEIGHT))
    points = np.asarray(point_map)  # (240, 320, 3) float64 millimetres, no copy
    normals = np.asarray(point_map.GetNormalDataPtr())
    u, v = np.meshgrid(np.arange(WIDTH), np.arange(HEIGHT))
    rays = np.stack([(u - WIDTH / 2) / 300, (v - HEIGHT / 2) / 300, np.ones(u.shape)], axis=2)
    rays /= np.linalg.norm(rays, axis=2, keepdims=True)
    centre, radius, plane_z = np.array([0.0, 0.0, 800.0]), 150.0, 1000.0
    # Ray-sphere: t^2 - 2 t (d.c) + |c|^2 - r^2 = 0, nearest root.
    b = rays @ centre
    disc = b**2 - (centre @ centre - radius**2)
    t_sphere = np.where(disc >= 0, b - np.sqrt(np.maximum(disc, 0)), np.inf)
    t_plane = plane_z / rays[:, :, 2]
    t = np.minimum(t_sphere, t_plane)
    points[...] = rays * t[:, :, None]
    on_sphere = t_sphere < t_plane
    normals[...] = np.where(on_sphere[:, :, None], (points - centre) / radius, (0.0, 0.0, -1.0))
    points[:8, :8] = np.nan  # a hole, as a real device shows where it sees nothing
    return point_map


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)

    image, point_map = make_image(), make_point_map()
    checks = [
        ("image.png", image.SaveImage(path("image.png"))),
        ("image.jpg", image.SaveImage(path("image.jpg"))),
        ("points.ply", point_map.SaveWithImage(path("points.ply"), image)),
        ("points_m.ply", point_map.Save(path("points_m.ply"), PointMapUnitEnum.Meter, False)),
    ]
    for name, saved in checks:
        if not saved:
            sys.exit(f"saving {name} failed: {PyQOB.GetLastErrorMessage()}")

    reloaded_image = PyQOB.Image.CreateFromFile(path("image.png"))
    same_pixels = np.array_equal(np.asarray(reloaded_image), np.asarray(image))
    reloaded = PyQOB.PointMap.CreateFromFile(path("points.ply"), Size(WIDTH, HEIGHT), PointMapUnitEnum.Millimeter)
    same_points = np.asarray(reloaded).tobytes() == np.asarray(point_map).tobytes()
    in_metres = PyQOB.PointMap.CreateFromFile(path("points_m.ply"), Size(WIDTH, HEIGHT), PointMapUnitEnum.Meter)
    close_points = np.allclose(np.asarray(in_metres), np.asarray(point_map), equal_nan=True)

    valid = np.isfinite(np.asarray(point_map)[:, :, 2])
    print(f"image {WIDTH}x{HEIGHT} {PyQOB.ImageTypeToString(image.GetType())}: reloaded from PNG identical: {same_pixels}")
    print(f"point map: {valid.sum()} valid points, z from {np.nanmin(np.asarray(point_map)[:, :, 2]):.1f} mm")
    print(f"binary PLY reloaded bit for bit: {same_points}; ASCII PLY in metres reloaded: {close_points}")
    print(f"files in {folder}/: {', '.join(name for name, _ in checks)}")

    for handle in (image, reloaded_image):
        PyQOB.Image.Destroy(handle)
    for handle in (point_map, reloaded, in_metres):
        PyQOB.PointMap.Destroy(handle)
    if not (same_pixels and same_points and close_points):
        sys.exit("round trip failed")


if __name__ == "__main__":
    main()
