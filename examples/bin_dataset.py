"""A labelled data set of the bin-picking bracket: 20 samples in the BOP format, then the
independent read-back check.

    python examples/bin_dataset.py [output-folder]      (default: demo-output/)

Writes into <output-folder>/dataset/ the bracket (bracket.stl, made by examples/meshes.py) and
spec.json: an X1 at 640 x 512 hanging 480 to 560 mm above a bin, tilted up to 10 degrees, with
4 to 12 brackets heaped in it by the physics, their albedo and colour drawn per bracket, the
exposure and the ambient light per sample. Then it runs, as a user would,

    python -m qob_dataset generate spec.json set --count 20 --workers 2
    python -m qob_dataset check set

and draws set/000000.png: the first sample's image beside its labels (each bracket's visible
pixels in its colour, the hidden rest of its silhouette darker).
"""

import json
import os
import subprocess
import sys

import numpy as np

import meshes

SPEC = {
    "seed": 2024,
    "device": {"model": "X1", "resolution": {"width": 640, "height": 512},
               "capture_mode": "Normal", "fidelity": "analytic", "noise": True,
               "pose": {"distance_mm": [480, 560], "tilt_deg": [0, 10], "azimuth_deg": [0, 360],
                        "roll_deg": 0, "offset_mm": [[-20, 20], [-20, 20]]}},
    "parts": [{"mesh": "bracket.stl", "units": "mm", "count": [4, 12],
               "albedo": [0.4, 0.8], "color": [[0.7, 1], [0.7, 1], [0.7, 1]]}],
    "container": {"type": "box", "inside": [300, 230], "height": 100, "wall": 8,
                  "albedo": [0.3, 0.5]},
    "lighting": {"exposure_ms": [8, 14], "ambient": [0.5, 2]},
}
COUNT = 20


def run(*arguments):
    print("$ python -m qob_dataset", " ".join(arguments), flush=True)
    subprocess.run([sys.executable, "-m", "qob_dataset", *arguments], check=True)


def labels_picture(folder):
    """The first sample's image beside its labels, as one RGB array."""
    from qob_dataset import bop

    rgb = bop.read_png(os.path.join(folder, "rgb", "000000.png")).astype(float)
    drawn = rgb * 0.35
    with open(os.path.join(folder, "scene_gt.json")) as f:
        count = len(json.load(f)["0"])
    for instance in range(count):
        colour = np.array([(97 * instance + 60) % 256, (53 * instance + 140) % 256,
                           (151 * instance + 200) % 256], float)
        mask = bop.read_png(os.path.join(folder, "mask", bop.mask_name(instance))) > 0
        visible = bop.read_png(os.path.join(folder, "mask_visib", bop.mask_name(instance))) > 0
        drawn[mask & ~visible] = 0.35 * colour
        drawn[visible] = 0.4 * rgb[visible] + 0.6 * colour
    return np.concatenate([rgb, drawn], axis=1).round().astype(np.uint8)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    folder = os.path.abspath(os.path.join(output, "dataset"))
    os.makedirs(folder, exist_ok=True)
    meshes.write_stl(os.path.join(folder, "bracket.stl"), meshes.bracket())
    spec_path = os.path.join(folder, "spec.json")
    with open(spec_path, "w") as out:
        json.dump(SPEC, out, indent=1)
    dataset = os.path.join(folder, "set")
    run("generate", spec_path, dataset, "--count", str(COUNT), "--workers", "2",
        "--no-progress")
    run("check", dataset)
    from qob_dataset import bop
    picture = os.path.join(dataset, "000000.png")
    bop.write_png(picture, labels_picture(os.path.join(dataset, "train", "000000")))
    print("wrote", picture)


if __name__ == "__main__":
    main()
