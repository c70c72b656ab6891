"""The spec: what it refuses, with messages that say where and why, and the output folder's
rules for a restart."""

import json
import os

import numpy as np
import pytest

from qob_dataset import heap, layout, parts, rotations, sample, spec as specs_module
from qob_dataset.spec import SpecError

import specs

specs.skip_under_sanitizers()


def _without(key):
    def change(value):
        del value[key]
    return change


def _set(path, item):
    def change(value):
        target = value
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = item
    return change


@pytest.mark.parametrize("change, message", [
    (_without("device"), "'device' is a required property"),
    (_set(["colour"], 1), "Additional properties are not allowed ('colour' was unexpected)"),
    (_set(["device", "model"], "X3"), "device.model: 'X3' is not one of ['X1', 'X2']"),
    (_set(["device", "pose"], {"tilt_deg": [10, 5]}),
     "device.pose.tilt_deg: the range [10, 5] runs backwards (low > high)"),
    (_set(["device", "pose"], {"tilt_deg": [0, 95]}), "device.pose.tilt_deg"),
    (_set(["parts"], []), "parts: [] should be non-empty"),
    (_set(["parts", 0, "mesh"], "missing.stl"), "parts.0.mesh: mesh file 'missing.stl' not found"),
    (_set(["parts", 0, "count"], 0), "every part's count is 0"),
    (_set(["parts", 0, "albedo"], [0.5, 1.5]), "parts.0.albedo"),
    (_set(["container"], {"type": "mesh", "mesh": "bracket.stl"}), "container"),
    (_set(["lighting", "ambient"], -1), "lighting.ambient"),
])
def test_bad_specs_are_refused(tmp_path, change, message):
    value = specs.spec()
    change(value)
    path = specs.write_spec(str(tmp_path))
    with open(path, "w") as out:
        json.dump(value, out)
    with pytest.raises(SpecError) as refused:
        specs_module.load_spec(path)
    assert message in str(refused.value)


def test_unreadable_spec_files(tmp_path):
    with pytest.raises(SpecError, match="cannot read the spec"):
        specs_module.load_spec(str(tmp_path / "none.json"))
    (tmp_path / "bad.json").write_text("{")
    with pytest.raises(SpecError, match="is not JSON"):
        specs_module.load_spec(str(tmp_path / "bad.json"))


def test_a_device_the_emulator_refuses(tmp_path):
    """What only the emulator knows: an X1 has no FixedLineScan."""
    device = dict(specs.spec()["device"], capture_mode="FixedLineScan")
    path = specs.write_spec(str(tmp_path / "spec"), device=device)
    with pytest.raises(SpecError, match="^device: .*model X1 has no fixed line scan"):
        layout.prepare(path, str(tmp_path / "out"))
    assert not os.path.exists(tmp_path / "out" / "qob" / "spec.json")


def test_an_output_folder_holds_one_spec(tmp_path):
    path = specs.write_spec(str(tmp_path / "spec"))
    out = str(tmp_path / "out")
    layout.prepare(path, out)
    left = os.path.join(out, layout.SPLIT, ".000004.123")  # a sample a stopped run left
    os.makedirs(left)
    layout.prepare(path, out)  # the same spec again: a restart
    assert not os.path.exists(left)
    other = specs.write_spec(str(tmp_path / "other"), seed=6)
    with pytest.raises(SpecError, match="made from another spec"):
        layout.prepare(other, out)
    (tmp_path / "busy").mkdir()
    (tmp_path / "busy" / "notes.txt").write_text("mine")
    with pytest.raises(SpecError, match="not empty and holds no data set"):
        layout.prepare(path, str(tmp_path / "busy"))


def _winding_numbers(points, triangles):
    """The generalised winding number of a closed mesh at each point: 1 inside, 0 outside
    (the sum of the solid angles of its triangles, by Van Oosterom and Strackee)."""
    a, b, c = (triangles[None, :, k, :] - points[:, None, :] for k in range(3))
    la, lb, lc = (np.linalg.norm(x, axis=-1) for x in (a, b, c))
    numerator = np.einsum("pti,pti->pt", a, np.cross(b, c))
    denominator = (la * lb * lc + np.einsum("pti,pti->pt", a, b) * lc
                   + np.einsum("pti,pti->pt", b, c) * la + np.einsum("pti,pti->pt", c, a) * lb)
    return (2 * np.arctan2(numerator, denominator)).sum(axis=1) / (4 * np.pi)


def test_a_heap_of_parts_rests_in_the_bin_without_overlapping(tmp_path):
    """Twelve brackets dropped into the bin: each lies on the floor or on others, inside the
    walls, and no bracket's surface reaches more than a millimetre into another."""
    path = specs.write_spec(str(tmp_path / "spec"))
    out = str(tmp_path / "out")
    record = layout.prepare(path, out)
    mesh = parts.load_mesh(os.path.join(out, layout.model_file(0)))
    part = heap.Part(os.path.join(out, layout.collision_file(0)), **record["physics"][0])
    container = record["spec"]["container"]
    settled = heap.settle(sample.generator(1, 2), [0] * 12, [part], container)
    assert len(settled) >= 10
    triangles = mesh.vertices[mesh.faces]
    rng = np.random.default_rng(0)
    weights = rng.dirichlet([1, 1, 1], 400)
    placed = []
    for _, rotation, translation in settled:
        corners = triangles @ rotation.T + translation
        surface = np.einsum("tk,tkj->tj", weights, corners[rng.integers(0, len(corners), 400)])
        placed.append((corners, surface))
    half = np.array(container["inside"]) / 2
    for corners, surface in placed:
        assert corners[..., 2].min() > -0.5  # on the floor, not in it
        assert np.all(np.abs(corners[..., :2]).max(axis=(0, 1)) < half + 0.5)
    for i, (corners, _) in enumerate(placed):
        for j, (_, surface) in enumerate(placed):
            if i != j:
                inside = surface[_winding_numbers(surface, corners) > 0.5]
                if len(inside):  # touching is fine; a millimetre deep is not
                    from qob_dataset import check
                    depth = check.MeshDistance(corners, 5.0)(inside)
                    assert np.nanmax(np.where(np.isinf(depth), 5.0, depth)) < 1.0, (i, j)


def test_rotation_vectors_round_trip():
    rng = np.random.default_rng(3)
    for matrix in [rotations.uniform(rng) for _ in range(20)] + [np.diag([1.0, -1, -1]),
                                                                  np.eye(3)]:
        vector = rotations.to_vector(matrix)
        back = rotations.about(vector, np.linalg.norm(vector)) if np.any(vector) else np.eye(3)
        np.testing.assert_allclose(back, matrix, atol=1e-12)
