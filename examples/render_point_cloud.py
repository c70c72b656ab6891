"""A picture of a point cloud: the X1 capture's PLY, drawn from a viewpoint beside the camera.

    python examples/render_point_cloud.py [output-folder] [ply-file]

Reads ply-file (default: x1_points.ply in the folder, which examples/capture_x1.py writes; when
it is missing this script runs that capture first) and writes point_cloud.png, 640 x 480: every
point splatted through a pinhole camera with a z-buffer, coloured by the capture's image and
shaded by its normals. NumPy does the drawing; the PNG is written by the SDK (an Image filled
through its NumPy view, then Image.SaveImage: examples/pictures.py). render() draws the pictures
of other examples too (bin_picking.png, hdr_boxes.png, registration.png).
"""

import os
import runpy
import sys

import numpy as np

from pictures import save_image

WIDTH, HEIGHT = 640, 480
PLY_TYPES = {"double": "<f8", "float": "<f4", "uchar": "u1", "uint8": "u1", "int": "<i4"}
YAW, PITCH = -25.0, 30.0  # the viewpoint's turn from the capturing camera (degrees)
BACKGROUND = np.array([40, 28, 22], float)  # BGR: a dark slate


def read_ply(path):
    """The vertices of a binary little-endian PLY as a structured array (the SDK's layout), and
    the grid (width, height) of an organised one (None otherwise)."""
    with open(path, "rb") as f:
        if f.readline().strip() != b"ply":
            raise SystemExit(f"{path} is not a PLY file")
        fields, count, grid = [], None, {}
        for line in iter(f.readline, b""):
            words = line.decode("ascii").split()
            if words[:2] == ["format", "ascii"]:
                raise SystemExit(f"{path} is ASCII; this script reads binary PLY")
            if words[:1] == ["obj_info"] and len(words) == 3:
                grid[words[1]] = int(words[2])
            elif words[:2] == ["element", "vertex"]:
                count = int(words[2])
            elif words[:1] == ["property"] and count is not None:
                fields.append((words[2], PLY_TYPES[words[1]]))
            elif words == ["end_header"]:
                break
        vertices = np.fromfile(f, dtype=np.dtype(fields), count=count)
    size = (grid.get("width"), grid.get("height"))
    return vertices, size if None not in size and size[0] * size[1] == len(vertices) else None


def smoothed(colour, size):
    """The colours averaged over 5 x 5 pixels of the capture's grid: the image's sensor noise
    would only speckle the picture."""
    if size is None:
        return colour
    width, height = size
    grid = np.pad(colour.reshape(height, width, 3), ((2, 2), (2, 2), (0, 0)), mode="edge")
    across = window_sums(grid.swapaxes(0, 1), 5).swapaxes(0, 1)
    return (window_sums(across, 5) / 25.0).reshape(-1, 3)


def window_sums(a, k):
    """Sums of every k consecutive rows of a, from running sums."""
    running = np.cumsum(a, axis=0)
    return np.concatenate([running[k - 1:k], running[k:] - running[:-k]])


def rotation(yaw, pitch):
    """Turns about the y axis (yaw) then the x axis (pitch), radians."""
    cy, sy, cp, sp = np.cos(yaw), np.sin(yaw), np.cos(pitch), np.sin(pitch)
    turn = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    tilt = np.array([[1, 0, 0], [0, cp, -sp], [0, sp, cp]])
    return tilt @ turn


def render(vertices, size=None, yaw=YAW, pitch=PITCH, width=WIDTH, height=HEIGHT, zoom=1.0):
    """BGR uint8 picture (height, width, 3) of the valid vertices, seen from the capturing
    camera's viewpoint turned about the cloud's middle: yaw degrees about the vertical, pitch
    about the horizontal. At zoom 1 the scale is that of a 4:3 picture as large as fits in
    width x height; zoom enlarges it."""
    names = vertices.dtype.names
    points = np.stack([vertices[c] for c in "xyz"], axis=1)
    normals = np.stack([vertices[c] for c in ("nx", "ny", "nz")], axis=1) if "nx" in names else None
    if normals is not None and not np.isfinite(normals).any():
        normals = None  # a capture without normals writes them as NaN: shade by depth instead
    colour = (np.stack([vertices[c] for c in ("blue", "green", "red")], axis=1).astype(float)
              if "red" in names else np.full((len(points), 3), 180.0))
    colour = smoothed(colour, size)
    keep = np.isfinite(points).all(axis=1)
    if normals is not None:
        keep &= np.isfinite(normals).all(axis=1)
    if not keep.any():
        raise ValueError("the cloud has no valid point to draw")
    # As bright as it may be, with the shadows lifted a little.
    colour = 255.0 * (colour / max(np.percentile(colour[keep].max(axis=1), 99), 1.0)).clip(0, 1) ** 0.8

    # The virtual camera: orbit the cloud's middle, keep its distance.
    middle = np.median(points[keep], axis=0)
    turn = rotation(np.radians(yaw), np.radians(pitch))
    view = (points - middle) @ turn.T + (0, 0, middle[2])
    focal = 0.95 * zoom * min(width, height * 4 / 3)
    with np.errstate(invalid="ignore", divide="ignore"):
        u = focal * view[:, 0] / view[:, 2] + (width - 1) / 2
        v = focal * view[:, 1] / view[:, 2] + (height - 1) / 2
    keep &= (view[:, 2] > 0) & (u > -0.5) & (u < width - 0.5) & (v > -0.5) & (v < height - 0.5)
    splat = splat_size(u, v, keep, size)

    # Shade: a light from the viewer's upper left, on whichever side of a surface faces it.
    if normals is not None:
        n = normals @ turn.T
        n *= np.where(n[:, 2:] > 0, -1.0, 1.0)  # towards the viewer
        light = np.array([-0.3, -0.5, -1.0]) / np.linalg.norm([-0.3, -0.5, -1.0])
        shade = 0.3 + 0.7 * np.clip(n @ light, 0, 1)
    else:
        near, far = np.percentile(view[keep, 2], [1, 99])
        shade = np.clip(1.0 - 0.6 * (view[:, 2] - near) / max(far - near, 1e-9), 0.4, 1.0)
    shaded = np.clip(colour * shade[:, None], 0, 255)[keep]

    # Z-buffer: each point covers splat x splat pixels and the nearest point wins each pixel.
    z = view[keep, 2]
    col, row = np.round(u[keep]).astype(np.int64), np.round(v[keep]).astype(np.int64)
    pixels, depths, sources = [], [], []
    for dv in range(splat):
        for du in range(splat):
            inside = (col + du < width) & (row + dv < height)
            pixels.append(((row + dv) * width + col + du)[inside])
            depths.append(z[inside])
            sources.append(np.flatnonzero(inside))
    pixel, depth, source = (np.concatenate(parts) for parts in (pixels, depths, sources))
    # One sort by pixel, then by depth: the fraction orders the points within a pixel.
    near, far = depth.min(), depth.max()
    order = np.argsort(pixel + 0.5 * (depth - near) / max(far - near, 1e-9), kind="stable")
    pixel, source = pixel[order], source[order]
    first = np.flatnonzero(np.r_[True, pixel[1:] != pixel[:-1]])  # the nearest of each pixel
    picture = np.empty((height * width, 3))
    ramp = np.linspace(1.25, 0.75, height)[:, None, None]  # background: lighter at the top
    picture[:] = (BACKGROUND * ramp * np.ones((1, width, 1))).reshape(-1, 3)
    picture[pixel[first]] = shaded[source[first]]
    return np.round(picture).astype(np.uint8).reshape(height, width, 3)


def splat_size(u, v, keep, size):
    """Pixels per point, across and down, that leave no gaps between neighbours of the capture's
    grid: 1 when its points lie closer together in the picture than its pixels (a full-size
    capture), more for a small one."""
    if size is None:
        return 2
    width, height = size
    grid = np.where(keep, 1.0, np.nan).reshape(height, width)
    pu, pv = (c.reshape(height, width) * grid for c in (u, v))
    steps = np.concatenate([np.hypot(np.diff(pu, axis=a), np.diff(pv, axis=a)).ravel()
                            for a in (0, 1)])
    steps = steps[np.isfinite(steps)]
    # Nearly all neighbours, not all: a depth step parts neighbours, and the gap there is real.
    # Half a pixel more for rounding each point to its pixel.
    return int(np.clip(np.ceil(np.percentile(steps, 99) + 0.5), 1, 4)) if steps.size else 1


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(output, exist_ok=True)
    path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(output, "x1_points.ply")
    if not os.path.exists(path):
        print(f"{path} is missing: capturing it first")
        here = os.path.dirname(os.path.abspath(__file__))
        saved_argv = sys.argv
        sys.argv = [os.path.join(here, "capture_x1.py"), output]
        try:
            runpy.run_path(sys.argv[0], run_name="__main__")
        finally:
            sys.argv = saved_argv

    vertices, size = read_ply(path)
    target = os.path.join(output, "point_cloud.png")
    save_image(render(vertices, size), target)
    print(f"rendered {len(vertices)} points of {path} into {target} ({WIDTH} x {HEIGHT})")


if __name__ == "__main__":
    main()
