"""The output folder: what every sample shares, written once before any sample, and what makes a
sample done.

    OUT/models/                  the parts' meshes in mm (what the emulator loads too)
    OUT/camera.json              the device's intrinsics
    OUT/train/<index>/           one scene folder per sample, renamed into place whole
    OUT/qob/spec.json            the checked spec the set is made from, with its meshes' digests
    OUT/qob/collision/           the parts' convex pieces for the physics
    OUT/qob/container.ply        a mesh container, in mm
"""

import json
import os
import shutil
import tempfile

from . import bop, parts
from .spec import SpecError, load_spec

SPLIT = "train"  # the one split a generated set has: OUT/train/<sample>/...
SPEC_FILE = os.path.join("qob", "spec.json")
FORMAT = 1
SHARED = {"camera.json", "models", "qob"}  # what a preparation writes before its record


def sample_dir(out: str, index: int) -> str:
    """The scene folder of sample index: one scene per sample, one image in it."""
    return os.path.join(out, SPLIT, f"{index:06d}")


def sample_done(out: str, index: int) -> bool:
    """A sample's folder is renamed into place whole, once all its files are written."""
    return os.path.isdir(sample_dir(out, index))


def model_file(kind):
    return os.path.join("models", f"obj_{kind + 1:06d}.ply")


def collision_file(kind):
    return os.path.join("qob", "collision", f"obj_{kind + 1:06d}.obj")


CONTAINER_FILE = os.path.join("qob", "container.ply")
CONTAINER_COLLISION = os.path.join("qob", "collision", "container.obj")


def _record(spec):
    """The spec as kept in the output folder: meshes named by file name and digest, so that the
    same spec moved elsewhere is still the same."""
    record = json.loads(json.dumps(spec))
    for part in record["parts"]:
        part["mesh_sha256"] = parts.file_digest(part["mesh"])
        part["mesh"] = os.path.basename(part["mesh"])
    if record["container"]["type"] == "mesh":
        container = record["container"]
        container["mesh_sha256"] = parts.file_digest(container["mesh"])
        container["mesh"] = os.path.basename(container["mesh"])
    return {"format": FORMAT, "spec": record}


def read_record(out):
    with open(os.path.join(out, SPEC_FILE), encoding="utf-8") as f:
        return json.load(f)


def _write_shared(spec, out, record):
    """Models, their info, the physics' convex pieces and the container, then the record last:
    its presence says the rest is complete."""
    os.makedirs(os.path.join(out, "models"), exist_ok=True)
    os.makedirs(os.path.join(out, "qob", "collision"), exist_ok=True)
    info, physics = {}, []
    with tempfile.TemporaryDirectory() as scratch:
        for kind, part in enumerate(spec["parts"]):
            mesh = parts.load_mesh(part["mesh"], part["units"])
            parts.write_ply(os.path.join(out, model_file(kind)), mesh)
            info[str(kind + 1)] = parts.model_info(mesh)
            parts.decompose(mesh, os.path.join(out, collision_file(kind)), scratch)
            volume = float(abs(mesh.volume)) if mesh.is_watertight else float(
                mesh.bounding_box.volume)
            physics.append({"radius": float(((mesh.vertices ** 2).sum(1) ** 0.5).max()),
                            "volume": volume})
        if spec["container"]["type"] == "mesh":
            container = parts.load_mesh(spec["container"]["mesh"], spec["container"]["units"])
            parts.write_ply(os.path.join(out, CONTAINER_FILE), container)
            parts.write_obj(os.path.join(out, CONTAINER_COLLISION), container)
    bop.write_json(os.path.join(out, "models", "models_info.json"), info)
    record["physics"] = physics
    temporary = os.path.join(out, SPEC_FILE + ".tmp")
    bop.write_json(temporary, record)
    os.replace(temporary, os.path.join(out, SPEC_FILE))


def _clear_leftovers(out):
    """Sample folders a stopped run left half-written (their temporary names start with '.')."""
    split = os.path.join(out, SPLIT)
    if os.path.isdir(split):
        for name in os.listdir(split):
            if name.startswith("."):
                shutil.rmtree(os.path.join(split, name), ignore_errors=True)


def prepare(spec_path: str, out: str) -> dict:
    """Checks the spec and writes what every sample shares; refuses an output folder made from
    another spec, or one that holds other files. Returns the record of the checked spec."""
    spec = load_spec(spec_path)
    record = _record(spec)
    kept = os.path.join(out, SPEC_FILE)
    if os.path.exists(kept):
        stored = read_record(out)
        if {k: v for k, v in stored.items() if k != "physics"} != record:
            raise SpecError(f"'{out}' holds a data set made from another spec (its own is "
                            f"{kept}): give the same spec, or a new folder")
        _clear_leftovers(out)
        return stored
    if os.path.isdir(out) and not set(os.listdir(out)) <= SHARED:
        raise SpecError(f"'{out}' is not empty and holds no data set: give a new or empty folder")
    from . import capture  # the SDK only once the spec reads well

    try:
        camera_matrix, distortion, size = capture.intrinsics(spec["device"])
    except capture.CaptureError as e:
        raise SpecError(f"device: {e}") from e
    os.makedirs(out, exist_ok=True)
    bop.write_json(os.path.join(out, "camera.json"), {
        "cx": camera_matrix[0, 2], "cy": camera_matrix[1, 2], "fx": camera_matrix[0, 0],
        "fy": camera_matrix[1, 1], "width": size[0], "height": size[1],
        "depth_scale": bop.DEPTH_SCALE, "distortion": [float(d) for d in distortion]})
    _write_shared(spec, out, record)
    return read_record(out)
