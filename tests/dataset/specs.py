"""Small data set specs the tests make, with their parts written as STL by NumPy.

write_spec(folder, **changes) writes bracket.stl (the examples' L-bracket) and spec.json into
folder and returns the spec's path: a small X1 (160 x 128) above a box bin, two to four
brackets per sample. Keyword arguments replace the spec's top-level entries."""

import json
import os
import sys

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
if EXAMPLES not in sys.path:
    sys.path.insert(0, EXAMPLES)

import meshes  # noqa: E402  (examples/meshes.py)
import pytest  # noqa: E402

from support import sanitizer  # noqa: E402


def skip_under_sanitizers():
    """The generator's physics library is not built with the sanitizers (and leaves its own
    allocations at exit): its tests run in the plain suites."""
    if sanitizer.ACTIVE:
        pytest.skip("the data set generator's physics library does not run under the "
                    "sanitizers", allow_module_level=True)


def spec(**changes):
    value = {
        "seed": 5,
        "device": {"model": "X1", "resolution": {"width": 160, "height": 128},
                   "capture_mode": "Normal", "fidelity": "analytic", "noise": True},
        "parts": [{"mesh": "bracket.stl", "units": "mm", "count": [2, 4]}],
        "container": {"type": "box", "inside": [200, 160], "height": 60, "wall": 8},
        "lighting": {"exposure_ms": [8, 14], "ambient": [0.5, 2]},
    }
    value.update(changes)
    return value


def write_spec(folder, **changes):
    os.makedirs(folder, exist_ok=True)
    meshes.write_stl(os.path.join(folder, "bracket.stl"), meshes.bracket())
    path = os.path.join(folder, "spec.json")
    with open(path, "w", encoding="utf-8") as out:
        json.dump(spec(**changes), out, indent=1)
    return path


def files(folder):
    """Every file under folder: its path relative to folder, and its bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found
