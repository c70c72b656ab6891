"""The one-bounce light of the "patterns" fidelity: what it costs a 3-D capture at full resolution.

    python bench/bench_indirect.py

Runs the pipeline probe (tests/native/pipeline_probe.cpp, built by `make build` in build/cp310,
or in the tree QOB_BUILD_DIR names) with "time_indirect" on 1280 x 1024 X1 views: a V-groove (every patch
of one face sees every patch of the other), the default scene, and twenty brackets heaped in a bin
(many objects, and many shadow rays through their meshes). For each mode it times, best of a few
rounds and in processor time of all threads (so that other work on the machine does not count),
the patches and form factors, their illumination by the mode's sequence, the light they add to
every pixel, and the decoding of the whole view, which does all three again.

Goal: the indirect light (the three together) at most 0.3 of the rest of the decoding in the
V-groove and the default scene (the patterns fidelity's capture should keep near the device's
pace); the heap, whose shadow rays cross twenty meshes, is shown for what it costs.
"""

import json
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

import meshes  # noqa: E402
from support.native import locate  # noqa: E402

HALF = 0.5 ** 0.5
GROOVE = [{"type": "plane", "point": [0, 0, 450], "normal": [HALF, 0, -HALF], "albedo": 0.8},
          {"type": "plane", "point": [0, 0, 450], "normal": [-HALF, 0, -HALF], "albedo": 0.8}]


def heap(mesh_file):
    """A bin (floor and four walls, in front of the camera) holding twenty L-brackets
    (examples/meshes.py) at random orientations, some overlapping: only the cost counts here."""
    rng = np.random.default_rng(5)
    objects = [{"type": "box", "center": [0, 0, 565], "size": [320, 260, 10], "albedo": 0.4}]
    for x, y, sx, sy in ((165, 0, 10, 260), (-165, 0, 10, 260), (0, 135, 320, 10),
                         (0, -135, 320, 10)):
        objects.append({"type": "box", "center": [x, y, 510], "size": [sx, sy, 100],
                        "albedo": 0.4})
    for _ in range(20):
        objects.append({"type": "mesh", "file": mesh_file, "albedo": 0.7,
                        "translation": [*rng.uniform(-110, 110, 2).tolist(),
                                        float(rng.uniform(500, 530))],
                        "rotation": rng.uniform(-3, 3, 3).tolist()})
    return objects


def run(scene, mode):
    device = {"model": "X1", "serial": "BENCH-IND", "fidelity": "patterns", "time_scale": 0}
    if scene is not None:
        device["scene"] = {"objects": scene}
    job = {"device": device, "request": {"mode": mode}, "time_indirect": True, "repeat": 4}
    done = subprocess.run([str(locate("pipeline_probe"))], input=json.dumps(job),
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def main():
    with tempfile.TemporaryDirectory() as folder:
        mesh_file = os.path.join(folder, "bracket.stl")
        meshes.write_stl(mesh_file, meshes.bracket())
        for name, scene in (("V-groove", GROOVE), ("default scene", None),
                            ("brackets in a bin", heap(mesh_file))):
            for mode in ("Normal", "AntiInterReflection"):
                report(name, mode, run(scene, mode))


def report(name, mode, summary):
    best = {key: min(r[key] for r in summary["rounds"])
            for key in ("transport_ms", "illuminate_ms", "add_ms", "decode_ms")}
    indirect = best["transport_ms"] + best["illuminate_ms"] + best["add_ms"]
    rest = best["decode_ms"] - indirect
    print(f"{name:17s} {mode:19s} {summary['patches']:5d} patches, {summary['links']:7d} form "
          f"factors: those {best['transport_ms']:6.1f} ms, illumination "
          f"({summary['patterns']} patterns) {best['illuminate_ms']:5.1f} ms, added to the "
          f"pixels {best['add_ms']:5.1f} ms; rest of the decoding {rest:7.1f} ms; "
          f"ratio {indirect / rest:5.3f}")


if __name__ == "__main__":
    main()
