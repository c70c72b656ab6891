"""Mesh objects in a scene: the user's own parts, read from STL files the tests write, placed by
their pose, scale and unit, ray-cast by Embree, and imaged by the same laws as the exact solids:
on their triangles, at their pixels, with shadows as holes and occlusion by other parts."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support import meshes
from support.cameras import CameraModel, capture, open_x1, open_x2, pixel_grid, x1_device

BAD_FORMAT = -9
ROTATION = [0.3, 0.2, 0.1]
FLOOR = {"type": "plane", "point": [0, 0, 520], "normal": [0, 0.1, -1]}


def scene(*objects):
    return {"noise": False, "objects": [FLOOR, *objects]}


def valid_mask(points):
    return np.isfinite(points).all(axis=2)


@pytest.fixture
def box_file(tmp_path):
    return meshes.write_stl(str(tmp_path / "box.stl"), *meshes.box([60, 40, 30]))


def box_pair(file, make_mesh):
    """Two boxes, the near one shadowing and hiding part of the far one: as solids or meshes."""
    poses = [([0, 0, 380], ROTATION), ([25, 15, 450], [0, 0.5, 0])]
    objects = []
    for translation, rotation in poses:
        if make_mesh:
            objects.append({"type": "mesh", "file": file, "translation": translation,
                            "rotation": rotation})
        else:
            objects.append({"type": "box", "center": translation, "size": [60, 40, 30],
                            "rotation": rotation})
    return objects


def x2_points(camera):
    options = PyQOB.X2_CaptureOptions()
    assert camera.Capture(options), PyQOB.GetLastErrorMessage()
    return np.array(camera.GetPointMap())


@pytest.mark.parametrize("opener, take", [(open_x1, capture), (open_x2, x2_points)])
def test_a_box_made_of_triangles_is_imaged_exactly_as_the_solid_box(box_file, opener, take):
    # Same surfaces, so the same pixels are valid (shadows, occlusion, the X2's second view) and
    # the points agree far below a micrometre.
    captured = []
    for make_mesh in (False, True):
        with opener(scene(*box_pair(box_file, make_mesh))) as camera:
            captured.append(take(camera))
    solid, mesh = captured
    valid = valid_mask(solid)
    np.testing.assert_array_equal(valid_mask(mesh), valid)
    assert np.abs(mesh[valid] - solid[valid]).max() < 1e-6
    assert valid.mean() > 0.3 and (~valid).sum() > 100  # shadows and a hidden part of the floor


@pytest.mark.parametrize("units, scale", [("m", 1.0), ("mm", 2.0), ("m", 0.5)])
def test_units_and_scale_size_the_file(tmp_path, box_file, units, scale):
    vertices, faces = meshes.box([60, 40, 30])
    factor = scale * (1000 if units == "m" else 1)
    scaled = meshes.write_stl(str(tmp_path / "scaled.stl"), vertices / factor, faces)
    near = {"type": "mesh", "file": scaled, "translation": [0, 0, 380], "rotation": ROTATION,
            "units": units, "scale": scale}
    reference = dict(near, file=box_file, units="mm", scale=1.0)
    with open_x1(scene(near)) as camera:
        sized = capture(camera)
    with open_x1(scene(reference)) as camera:
        expected = capture(camera)
    valid = valid_mask(expected)
    np.testing.assert_array_equal(valid_mask(sized), valid)
    assert np.abs(sized[valid] - expected[valid]).max() < 1e-3


def test_every_point_lies_on_its_triangle_and_projects_to_its_own_pixel(tmp_path):
    vertices, faces = meshes.icosphere(40, 2)
    pose = {"translation": [10, -5, 400], "rotation": [0.2, -0.4, 0.3]}
    file = meshes.write_stl(str(tmp_path / "ball.stl"), vertices, faces)
    with open_x1(scene({"type": "mesh", "file": file, **pose})) as camera:
        points = capture(camera)
        model = CameraModel(camera)
        truth = qob_emulator.ground_truth("QX1TEST0001")
    on_mesh = valid_mask(points) & (truth.object_index == 1)
    assert on_mesh.sum() > 1000
    corners = meshes.placed(np.asarray(vertices, np.float32), **pose)[faces]
    assert meshes.point_to_triangles(points[on_mesh], corners).max() < 1e-3
    grid = pixel_grid(*points.shape[:2])[on_mesh]
    assert np.abs(model.project(points[on_mesh]) - grid).max() < 1e-3


def test_an_icosphere_stays_within_its_tessellation_of_the_sphere(tmp_path):
    radius, centre = 40.0, np.array([0.0, 0.0, 400.0])
    vertices, faces = meshes.icosphere(radius, 3)
    corners = vertices[faces]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    inner = np.abs(np.sum(corners[:, 0] * normals, 1) / np.linalg.norm(normals, axis=1)).min()
    file = meshes.write_stl(str(tmp_path / "ball.stl"), vertices, faces)
    with open_x1(scene({"type": "mesh", "file": file, "translation": centre.tolist()})) as camera:
        capture(camera)
        truth = qob_emulator.ground_truth("QX1TEST0001")
    with open_x1(scene({"type": "sphere", "center": centre.tolist(), "radius": radius})) as camera:
        capture(camera)
        exact = qob_emulator.ground_truth("QX1TEST0001")
    ball = truth.object_index == 1
    distance = np.linalg.norm(truth.points[ball] - centre, axis=1)
    assert distance.min() >= inner - 1e-4 and distance.max() <= radius + 1e-4
    assert radius - inner < 0.2  # the bound is tight: the test would see a misplaced mesh
    # Only the rim, where the polygon and the circle part, sees another object.
    differ = ball != (exact.object_index == 1)
    assert differ.sum() < 0.03 * ball.sum()


# Measured in a process of its own: in this one, memory freed by earlier tests would be reused
# without the resident size growing.
MEMORY_OF_COPIES = """
import json, os, sys
import qob_emulator

def resident_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20

file = sys.argv[1]
copies = [{"type": "mesh", "file": file,
           "translation": [30 * (i % 5) - 60, 30 * (i // 5) - 45, 450]} for i in range(20)]
before = resident_mb()
qob_emulator.configure([{"model": "X1", "serial": "ONE", "scene": {"objects": copies[:1]}}])
one = resident_mb() - before
qob_emulator.configure([{"model": "X1", "serial": "TWENTY", "scene": {"objects": copies}}])
print(json.dumps([one, resident_mb() - before]))
"""


def test_twenty_copies_of_a_part_hold_one_mesh_in_memory(tmp_path):
    vertices, faces = meshes.wavy_sheet(400, 25, 3)  # 320,000 triangles
    file = meshes.write_stl(str(tmp_path / "part.stl"), vertices, faces)
    run = subprocess.run([sys.executable, "-c", MEMORY_OF_COPIES, file], capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    one, twenty = json.loads(run.stdout)
    # One copy's triangles and hierarchy take some 30 MB; twenty unshared would take 600.
    assert one > 15 and twenty < 1.5 * one, (one, twenty)


def test_a_relative_file_resolves_beside_the_configuration_file(tmp_path, monkeypatch, box_file):
    os.makedirs(tmp_path / "parts")
    os.rename(box_file, tmp_path / "parts" / "box.stl")
    config = tmp_path / "devices.json"
    device = x1_device(serial="BESIDE", scene=scene({"type": "mesh", "file": "parts/box.stl",
                                                      "translation": [0, 0, 400]}))
    config.write_text(json.dumps([device]))
    monkeypatch.setenv("QOB_EMULATOR_CONFIG", str(config))
    monkeypatch.chdir("/")
    assert PyQOB.SystemInit(), PyQOB.GetLastErrorMessage()
    try:
        assert PyQOB.SystemFindDevice("BESIDE").IsValid()
    finally:
        PyQOB.SystemShutdown()
    # From Python the working directory is the base.
    monkeypatch.chdir(tmp_path)
    qob_emulator.configure([device])


def refusal(tmp_path, **fields):
    mesh = {"type": "mesh", "file": str(tmp_path / "box.stl"), "translation": [0, 0, 400]}
    mesh.update(fields)
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure([x1_device(serial="REFUSED", scene=scene(mesh))])
    return refused.value


def degenerate(path):
    vertices = np.array([[0, 0, 0], [1, 1, 1], [2, 2, 2]], float)
    return meshes.write_stl(path, vertices, [[0, 1, 2], [0, 0, 1]])


def truncated(path):
    meshes.write_stl(path, *meshes.box([1, 1, 1]))
    with open(path, "r+b") as f:
        f.truncate(84 + 50 * 5 + 7)
    return path


def not_finite(path):
    vertices, faces = meshes.box([1, 1, 1])
    vertices[3, 1] = np.nan
    return meshes.write_stl(path, vertices, faces)


@pytest.mark.parametrize("make, fields, reason", [
    (None, {}, "cannot be opened: No such file or directory"),
    (truncated, {}, "truncated"),
    (degenerate, {}, "no triangles"),
    (not_finite, {}, "not finite"),
    ("box.xyz", {}, "unknown mesh format '.xyz'"),
    ("box", {"scale": 0}, "field 'scale': '{file}': must be above 0"),
    ("box", {"scale": -2}, "field 'scale': '{file}': must be above 0"),
    ("box", {"colour": [1, 1, 1]}, "field 'colour': '{file}': unknown field for a mesh"),
    ("box", {"units": "cm"}, "field 'units'"),
    ("box", {"file": 7}, "field 'file': must be the path"),
    ("box", {"file": ""}, "field 'file': must be the path"),
    ("box", {"name": 3}, "field 'name': '{file}': must be a text"),
    ("box", {"size": [1, 2, 3]}, "field 'size'"),
    ("box", {"scale": 1e5}, "would reach beyond"),
])
def test_bad_mesh_objects_are_refused_naming_object_file_and_reason(tmp_path, make, fields,
                                                                     reason):
    qob_emulator.configure([x1_device(serial="BEFORE")])
    path = str(tmp_path / "box.stl")
    if make == "box.xyz":
        path = meshes.write_stl(str(tmp_path / make), *meshes.box([100, 100, 100]))
        fields = {"file": path}
    elif make == "box":
        meshes.write_stl(path, *meshes.box([100, 100, 100]))
    elif make is not None:
        make(path)
    error = refusal(tmp_path, **fields)
    assert error.code == BAD_FORMAT
    message = str(error)
    assert message.startswith("qobemu_configure: device 0: field 'scene': object 1: "), message
    assert reason.format(file=path) in message, message
    if make not in ("box",):
        assert f"field 'file': '{path}': " in message, message
    assert PyQOB.SystemInit()
    assert PyQOB.SystemFindDevice("BEFORE").IsValid()  # the refused configuration changed nothing
    PyQOB.SystemShutdown()
