"""Runs the emulator's capture pipeline without a camera object: builds tests/pipeline_probe.cpp
with the emulator's scene, optics and pipeline sources (once; the binary is kept under build/ by
the hash of its sources) and hands back what a capture produced as NumPy arrays."""

import concurrent.futures
import dataclasses
import hashlib
import json
import os
import pathlib
import shutil
import subprocess

import numpy as np

import sanitizer

ROOT = pathlib.Path(__file__).resolve().parent.parent
EMULATOR = ROOT / "emulator"
FLAGS = ["-std=c++17", "-O2", "-I" + str(EMULATOR), "-I" + str(ROOT / "include"),
         "-I/usr/include/eigen3", *sanitizer.PROBE_FLAGS]


CAMERA_OBJECT_FILES = ("x1_", "x2_", "device_state", "device_world", "results", "tuning",
                       "cover", "limits", "roi_rules", "temperature", "camera_core", "line_scan",
                       "settings_file")


def sources():
    listed = [ROOT / "tests" / "pipeline_probe.cpp"]
    for room in ("scene", "render", "markers", "geometry"):
        listed += sorted((EMULATOR / room).glob("*.cpp"))
    listed += [EMULATOR / "devices" / "config.cpp", EMULATOR / "devices" / "device_profile.cpp",
               EMULATOR / "core" / "printable.cpp"]
    return listed


def build_probe():
    """The probe's path, compiled unless a binary of the same sources exists."""
    compiler = shutil.which("g++") or shutil.which("c++")
    if compiler is None:
        raise RuntimeError("a C++ compiler is needed to build the pipeline probe")
    digest = hashlib.sha256(" ".join(FLAGS).encode())
    headers = sorted(EMULATOR.glob("*/*.h")) + sorted((ROOT / "include" / "QOB").glob("*.h"))
    for path in sources() + headers:
        digest.update(path.name.encode())
        digest.update(path.read_bytes())
    directory = ROOT / "build" / "pipeline_probe"
    target = directory / ("probe-" + digest.hexdigest()[:16])
    if target.exists():
        return target
    objects = directory / ("objects-" + digest.hexdigest()[:16])
    objects.mkdir(parents=True, exist_ok=True)

    def compile_one(source):
        obj = objects / (source.parent.name + "_" + source.stem + ".o")
        run = subprocess.run([compiler, *FLAGS, "-c", str(source), "-o", str(obj)],
                             capture_output=True, text=True, env=sanitizer.tool_env())
        if run.returncode != 0:
            raise RuntimeError(f"compiling {source.name} failed:\n{run.stderr}")
        return obj

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        built = list(pool.map(compile_one, sources()))
    partial = target.with_suffix(".partial")
    run = subprocess.run([compiler, *map(str, built), *sanitizer.PROBE_FLAGS, "-pthread", "-o",
                          str(partial)], capture_output=True, text=True, env=sanitizer.tool_env())
    if run.returncode != 0:
        raise RuntimeError(f"linking the pipeline probe failed:\n{run.stderr}")
    os.replace(partial, target)
    shutil.rmtree(objects, ignore_errors=True)
    return target


@dataclasses.dataclass
class Capture:
    summary: dict
    points: np.ndarray = None
    normals: np.ndarray = None
    depth: np.ndarray = None
    confidence: np.ndarray = None
    image: np.ndarray = None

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
        return out


def project(points, K, dist):
    """Pixel coordinates of camera-frame points: the documented distortion model."""
    k1, k2, p1, p2, k3 = dist
    x = points[..., 0] / points[..., 2]
    y = points[..., 1] / points[..., 2]
    r2 = x * x + y * y
    radial = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
    xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return np.stack([K[0, 0] * xd + K[0, 2], K[1, 1] * yd + K[1, 2]], axis=-1)


def pixel_rays(K, dist, width, height):
    """Unit rays of every pixel, undistorted by fixed-point iteration (independent of the
    emulator's own inversion)."""
    k1, k2, p1, p2, k3 = dist
    v, u = np.mgrid[0:height, 0:width].astype(np.float64)
    xd = (u - K[0, 2]) / K[0, 0]
    yd = (v - K[1, 2]) / K[1, 1]
    x, y = xd.copy(), yd.copy()
    for _ in range(200):
        r2 = x * x + y * y
        radial = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
        x = (xd - 2 * p1 * x * y - p2 * (r2 + 2 * x * x)) / radial
        y = (yd - p1 * (r2 + 2 * y * y) - 2 * p2 * x * y) / radial
    rays = np.stack([x, y, np.ones_like(x)], axis=-1)
    return rays / np.linalg.norm(rays, axis=-1, keepdims=True)


def pixel_grid(height, width):
    v, u = np.mgrid[0:height, 0:width]
    return np.stack([u, v], axis=-1).astype(np.float64)
