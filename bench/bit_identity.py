"""Bit-identity of captures: a SHA-256 of every output array of a fixed list of captures, written
to a JSON file, and compared with an earlier run's file. A change meant only to make captures
faster must leave every digest as it was.

    python bench/bit_identity.py OUT.json                  (captures, writes the digests)
    python bench/bit_identity.py OUT.json --against REF.json  (and compares: exit 1 on a change)
    python bench/bit_identity.py OUT.json --only x1-patterns  (the cases whose name holds it)

The cases cover both models and both fidelities, every kind of pattern sequence (Gray code and
phase, heterodyne, micro phase shifting, line sweep), HDR, ROI, filters, the default scene, a
mesh written by NumPy, glossy materials, noise on and off, and the pattern images of a patterns
capture. Run it under QOB_EMULATOR_THREADS=1 and =2 as well: the digests must not change.
"""

import argparse
import hashlib
import json
import os
import sys
import tempfile
import time

import numpy as np

import PyQOB
import qob_emulator

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from support.meshes import wavy_sheet, write_stl  # noqa: E402

SMALL = {"width": 320, "height": 256}
SMALL_X2 = {"width": 320, "height": 200}

TABLE = [
    {"type": "plane", "point": [0, 0, 510], "normal": [0, -0.149, -0.989]},
    {"type": "box", "center": [-45, -35, 480], "size": [60, 50, 50], "rotation": [0.15, 0, 0.5]},
    {"type": "sphere", "center": [45, -40, 470], "radius": 30},
    {"type": "cylinder", "center": [10, 40, 490], "axis": [0.96, 0.29, -0.04], "radius": 18,
     "length": 90},
]


def glossy_scene(noise=True):
    objects = [dict(o) for o in TABLE]
    objects[1]["material"] = {"type": "metal", "roughness": 0.2}
    objects[2]["material"] = {"type": "plastic"}
    objects[3]["material"] = {"type": "metal", "roughness": 0.2}
    return {"seed": 4, "noise": noise, "objects": objects}


def table_scene(noise=True):
    return {"seed": 5, "noise": noise, "objects": [dict(o) for o in TABLE]}


def groove_scene():
    """Two planes meeting in a fold facing the device: indirect light between them."""
    tilt = np.radians(55.0)
    objects = [{"type": "plane", "point": [0, 0, 450], "albedo": 0.6,
                "normal": [side * float(np.sin(tilt)), 0.0, -float(np.cos(tilt))]}
               for side in (1, -1)]
    return {"seed": 6, "objects": objects}


def mesh_scene(path):
    return {"seed": 7, "objects": [
        {"type": "plane", "point": [0, 0, 560], "normal": [0, 0, -1]},
        {"type": "mesh", "file": path, "translation": [0, 0, 450]}]}


def cases(mesh_path):
    """(name, device fields, capture option fields, whether to digest the pattern images)."""
    out = []

    def add(name, model="X1", fidelity="patterns", scene=None, resolution=None, options=None,
            patterns=False):
        device = {"model": model, "fidelity": fidelity,
                  "resolution": resolution or (SMALL if model == "X1" else SMALL_X2)}
        if scene is not None:
            device["scene"] = scene
        out.append((name, device, options or {}, patterns))

    for fidelity in ("analytic", "patterns"):
        for mode in ("Normal", "Robust", "AntiInterReflection", "Fast", "Ultra"):
            add(f"x1-{fidelity}-{mode}-default", fidelity=fidelity,
                options={"capture_mode": mode},
                patterns=fidelity == "patterns" and mode == "Normal")
        add(f"x1-{fidelity}-table-quiet", fidelity=fidelity, scene=table_scene(noise=False))
        add(f"x1-{fidelity}-glossy", fidelity=fidelity, scene=glossy_scene(),
            patterns=fidelity == "patterns")
        add(f"x1-{fidelity}-glossy-quiet", fidelity=fidelity, scene=glossy_scene(noise=False))
        add(f"x1-{fidelity}-glossy-anti", fidelity=fidelity, scene=glossy_scene(),
            options={"capture_mode": "AntiInterReflection"})
        add(f"x1-{fidelity}-groove", fidelity=fidelity, scene=groove_scene())
        add(f"x1-{fidelity}-mesh", fidelity=fidelity, scene=mesh_scene(mesh_path))
        add(f"x1-{fidelity}-hdr", fidelity=fidelity, scene=glossy_scene(),
            options={"hdr": (3, 11, 40)})
        add(f"x1-{fidelity}-roi-filters", fidelity=fidelity, scene=table_scene(),
            options={"roi": (40, 24, 200, 160), "smoothness": "Normal",
                     "bilateral_filter_kernal_size": 5, "noise_removal_distance": 0.0,
                     "calc_normal_radius": 3})
        add(f"x1-{fidelity}-gamma-color", fidelity=fidelity, scene=table_scene(),
            options={"gamma_3d": 0.7, "scan_times": 2, "truncate_z_max": 500.0,
                     "confidence_threshold": 0.2})
        add(f"x2-{fidelity}-Normal-default", model="X2", fidelity=fidelity,
            patterns=fidelity == "patterns")
        add(f"x2-{fidelity}-glossy", model="X2", fidelity=fidelity, scene=glossy_scene())
        add(f"x2-{fidelity}-SwingLineScan", model="X2", fidelity=fidelity, scene=table_scene(),
            options={"capture_mode": "SwingLineScan"}, patterns=fidelity == "patterns")
        add(f"x2-{fidelity}-table-quiet-robust", model="X2", fidelity=fidelity,
            scene=table_scene(noise=False), options={"capture_mode": "Robust"})
        add(f"x2-{fidelity}-hdr-roi", model="X2", fidelity=fidelity, scene=table_scene(),
            options={"hdr": (5, 20), "roi": (32, 20, 200, 140),
                     "projector_color": "White"})
        add(f"x2-{fidelity}-mesh-anti", model="X2", fidelity=fidelity,
            scene=mesh_scene(mesh_path), options={"capture_mode": "AntiInterReflection"})
        # The benchmarks' own captures, at full size.
        add(f"x1-{fidelity}-full", fidelity=fidelity, resolution={"width": 1280, "height": 1024})
    add("x2-patterns-full", model="X2", resolution={"width": 1920, "height": 1200})
    return out


def set_options(options, fields, model):
    options.calc_normal = True
    if model == "X2":
        options.correspond2d = True
    for key, value in fields.items():
        if key == "capture_mode":
            options.capture_mode = getattr(PyQOB, f"CaptureMode_{value}")
        elif key == "hdr":
            options.hdr_exposure_times = len(value)
            for i, ms in enumerate(value):
                assert options.SetHDRExposureTimeContent(i, ms)
        elif key == "roi":
            options.roi = PyQOB.ROI(*value)
        elif key == "smoothness":
            options.smoothness = getattr(PyQOB, f"SmoothnessLevel_{value}")
        elif key == "projector_color":
            options.projector_color = getattr(PyQOB, f"ProjectorColor_{value}")
        else:
            setattr(options, key, value)


def digest(array):
    array = np.ascontiguousarray(np.asarray(array))
    return hashlib.sha256(array.tobytes()).hexdigest() + f" {array.dtype} {array.shape}"


def run_case(name, device, fields, with_patterns):
    device = dict(device, serial="BITS", time_scale=0)
    if device["model"] == "X2":
        device["protective_cover"] = False
    qob_emulator.configure([device])
    PyQOB.SystemInit()
    model = device["model"]
    camera_type = PyQOB.X1 if model == "X1" else PyQOB.X2
    options = PyQOB.X1_CaptureOptions() if model == "X1" else PyQOB.X2_CaptureOptions()
    set_options(options, fields, model)
    camera = camera_type.Create(PyQOB.SystemFindDevice("BITS"))
    assert camera.Open(), PyQOB.GetLastErrorMessage()
    out = {}
    # Two captures: the second reuses the traced geometry and the kept buffers of the first.
    for k in range(2):
        assert camera.Capture(options), f"{name}: {PyQOB.GetLastErrorMessage()}"
        point_map = camera.GetPointMap()
        arrays = {"points": point_map, "normals": point_map.GetNormalDataPtr(),
                  "depth": camera.GetDepthMap(), "confidence": camera.GetConfidenceMap()}
        if model == "X1":
            arrays["image"] = camera.GetImage()
        else:
            arrays["image_left"] = camera.GetImage(PyQOB.CameraID_Left)
            arrays["image_right"] = camera.GetImage(PyQOB.CameraID_Right)
            arrays["correspondence"] = camera.GetCorrespondMap()
        for key, array in arrays.items():
            out[f"{k}:{key}"] = digest(array)
    if with_patterns:
        out["pattern_images"] = digest(qob_emulator.pattern_images("BITS").images)
    camera_type.Destroy(camera)
    PyQOB.SystemShutdown()
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--against")
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    qob_emulator.reset()
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        vertices, faces = wavy_sheet(120, 300.0, 12.0)
        mesh_path = write_stl(os.path.join(folder, "sheet.stl"), vertices, faces)
        for name, device, fields, with_patterns in cases(mesh_path):
            if args.only not in name:
                continue
            start = time.process_time()
            results[name] = run_case(name, device, fields, with_patterns)
            print(f"{name:40s} {time.process_time() - start:6.2f} s", flush=True)
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1, sort_keys=True)
    if not args.against:
        return 0
    with open(args.against) as f:
        reference = json.load(f)
    differences = [f"{name} {key}" for name, arrays in results.items()
                   for key, value in arrays.items()
                   if reference.get(name, {}).get(key) != value]
    missing = [name for name in results if name not in reference]
    for line in differences:
        print("DIFFERS:", line)
    compared = sum(len(arrays) for arrays in results.values())
    print(f"{compared} digests of {len(results)} cases compared, {len(differences)} differ"
          + (f", {len(missing)} cases not in the reference" if missing else ""))
    return 1 if differences or missing else 0


if __name__ == "__main__":
    sys.exit(main())
