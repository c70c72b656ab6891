"""Runs the emulator's capture pipeline without a camera object, through the pipeline probe
(tests/native/pipeline_probe.cpp, built on the render room), and hands back what a capture
produced as NumPy arrays."""

import dataclasses
import json
import pathlib
import subprocess

import numpy as np

from support import sanitizer


@dataclasses.dataclass
class Capture:
    summary: dict
    points: np.ndarray = None
    normals: np.ndarray = None
    depth: np.ndarray = None
    confidence: np.ndarray = None
    image: np.ndarray = None
    correspondence: np.ndarray = None  # two cameras: (h, w, 2) in the right image
    matched: np.ndarray = None  # with matched=True: where stereo matching found each pixel

    @property
    def valid(self):
        return np.isfinite(self.depth)

    def camera(self, index=0):
        c = self.summary["cameras"][index]
        return np.array(c["K"], dtype=np.float64).reshape(3, 3), np.array(c["distortion"])


class Probe:
    def __init__(self, path, directory):
        self.path = path
        self.directory = pathlib.Path(directory)
        self.count = 0

    def run(self, device, request=None, k=0, capture="3d", **extra):
        self.count += 1
        prefix = self.directory / f"capture{self.count}"
        job = {"device": device, "request": request or {}, "k": k, "capture": capture,
               "out": str(prefix), **extra}
        done = subprocess.run([str(self.path)], input=json.dumps(job), capture_output=True,
                              text=True)
        if sanitizer.ACTIVE and "Sanitizer" in done.stderr:
            raise RuntimeError(done.stderr)
        summary = json.loads(done.stdout)
        if "error" in summary or "refused" in summary:
            raise RuntimeError(summary)
        h, w = summary["height"], summary["width"]
        out = Capture(summary)
        out.image = np.fromfile(str(prefix) + ".image", np.uint8).reshape(h, w, 3)
        if capture == "3d":
            out.points = np.fromfile(str(prefix) + ".points").reshape(h, w, 3)
            out.depth = np.fromfile(str(prefix) + ".depth").reshape(h, w)
            out.confidence = np.fromfile(str(prefix) + ".confidence").reshape(h, w)
            normals = np.fromfile(str(prefix) + ".normals")
            out.normals = normals.reshape(h, w, 3) if normals.size else None
            correspondence = np.fromfile(str(prefix) + ".correspondence")
            out.correspondence = correspondence.reshape(h, w, 2) if correspondence.size else None
            if extra.get("matched"):
                out.matched = np.fromfile(str(prefix) + ".matched").reshape(h, w, 2)
        return out


def undistort(xd, yd, dist, iterations=200):
    """Normalised pinhole coordinates of distorted ones (k1, k2, p1, p2, k3), by fixed-point
    iteration: independent of the emulator's own inversion."""
    k1, k2, p1, p2, k3 = dist
    x, y = xd.copy(), yd.copy()
    for _ in range(iterations):
        r2 = x * x + y * y
        radial = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
        x = (xd - 2 * p1 * x * y - p2 * (r2 + 2 * x * x)) / radial
        y = (yd - p1 * (r2 + 2 * y * y) - 2 * p2 * x * y) / radial
    return x, y


def pixel_rays(K, dist, width, height):
    """Unit rays of every pixel, undistorted by fixed-point iteration (independent of the
    emulator's own inversion)."""
    v, u = np.mgrid[0:height, 0:width].astype(np.float64)
    x, y = undistort((u - K[0, 2]) / K[0, 0], (v - K[1, 2]) / K[1, 1], dist)
    rays = np.stack([x, y, np.ones_like(x)], axis=-1)
    return rays / np.linalg.norm(rays, axis=-1, keepdims=True)
