"""Samples of a small data set: the files of the BOP format, what they hold, and the read-back
check, which must pass on a good set and catch a broken one."""

import json
import os
import shutil

import numpy as np
import pytest

import qob_emulator
from qob_dataset import bop, check, layout, masks, sample
from qob_dataset.worker import Worker

import specs

specs.skip_under_sanitizers()

SAMPLES = 3


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    """A set of SAMPLES samples, made in order by one worker: (spec path, output folder)."""
    folder = tmp_path_factory.mktemp("made")
    spec_path = specs.write_spec(str(folder / "spec"))
    out = str(folder / "out")
    layout.prepare(spec_path, out)
    worker = Worker(out)
    for index in range(SAMPLES):
        worker.make(index)
    return spec_path, out


def test_layout_of_a_set(made):
    _, out = made
    info = json.load(open(os.path.join(out, "models", "models_info.json")))
    # The bracket spans 60 x 40 x 40 mm: its diameter is the box's diagonal.
    assert info["1"]["diameter"] == pytest.approx(np.sqrt(60**2 + 40**2 + 40**2), abs=1e-4)
    assert [info["1"][k] for k in ("size_x", "size_y", "size_z")] == pytest.approx([60, 40, 40])
    camera = json.load(open(os.path.join(out, "camera.json")))
    assert (camera["width"], camera["height"], camera["fx"]) == (160, 128, 1.375 * 160)
    for index in range(SAMPLES):
        folder = layout.sample_dir(out, index)
        gt = json.load(open(os.path.join(folder, "scene_gt.json")))["0"]
        assert 2 <= len(gt) <= 4 and all(entry["obj_id"] == 1 for entry in gt)
        scene_camera = json.load(open(os.path.join(folder, "scene_camera.json")))["0"]
        assert scene_camera["cam_K"] == pytest.approx(
            [camera["fx"], 0, camera["cx"], 0, camera["fy"], camera["cy"], 0, 0, 1])
        names = set(specs.files(folder))
        for instance in range(len(gt)):
            assert f"mask/000000_{instance:06d}.png" in names
            assert f"mask_visib/000000_{instance:06d}.png" in names
        assert {"rgb/000000.png", "depth/000000.png", "points/000000.npy",
                "scene_gt_info.json", "scene_qob.json"} <= names
        points = np.load(os.path.join(folder, "points", "000000.npy"))
        assert points.shape == (128, 160, 3) and points.dtype == np.float32
        assert np.isnan(points[:, :, 2]).any() and np.isfinite(points[:, :, 2]).any()


def test_read_back_passes(made):
    problems, summary = check.check(made[1])
    assert problems == [], problems
    assert f"{SAMPLES} samples" in summary


def _shift_pose(folder):
    path = os.path.join(folder, "scene_gt.json")
    gt = json.load(open(path))
    gt["0"][0]["cam_t_m2c"][0] += 3.0  # 3 mm sideways: the points no longer lie on the model
    bop.write_json(path, gt)


def _swap_masks(folder):
    a, b = (os.path.join(folder, "mask_visib", bop.mask_name(i)) for i in (0, 1))
    os.rename(a, a + ".x")
    os.rename(b, a)
    os.rename(a + ".x", b)


def _scale_depth(folder):
    path = os.path.join(folder, "depth", "000000.png")
    depth = bop.read_png(path)
    bop.write_png(path, (depth.astype(np.int64) * 101 // 100).astype(np.uint16))


def _count(folder):
    path = os.path.join(folder, "scene_gt_info.json")
    info = json.load(open(path))
    info["0"][0]["px_count_visib"] += 1
    bop.write_json(path, info)


def _remove_point(folder):
    path = os.path.join(folder, "points", "000000.npy")
    points = np.load(path)
    valid = np.argwhere(np.isfinite(points[:, :, 2]))[0]
    points[valid[0], valid[1]] = np.nan  # the depth PNG still has it
    np.save(path, points)


@pytest.mark.parametrize("corrupt, says", [
    (_shift_pose, "from its model"),  # either way it says so
    (_swap_masks, "visible pixels outside its mask"),
    (_scale_depth, "depth PNG differs"),
    (_count, "px_count_visib"),
    (_remove_point, "depth is not 0 where the point map has no point"),
])
def test_read_back_catches(made, tmp_path, corrupt, says):
    out = str(tmp_path / "out")
    shutil.copytree(made[1], out)
    corrupt(layout.sample_dir(out, 1))
    problems, _ = check.check(out)
    assert any(says in p and "000001" in p for p in problems), problems


def test_a_sample_is_the_same_made_alone(made, tmp_path):
    """Sample 2 made first and alone, in another folder, by another worker, is the same to the
    byte as sample 2 made after 0 and 1."""
    spec_path, out = made
    alone = str(tmp_path / "alone")
    layout.prepare(spec_path, alone)
    Worker(alone).make(2)
    assert specs.files(layout.sample_dir(alone, 2)) == specs.files(layout.sample_dir(out, 2))


def test_visible_masks_are_the_ground_truth(made, tmp_path):
    spec_path, _ = made
    out = str(tmp_path / "out")
    layout.prepare(spec_path, out)
    worker = Worker(out)
    worker.make(0)
    truth = qob_emulator.ground_truth(sample.SERIAL)
    names = truth.names
    folder = layout.sample_dir(out, 0)
    gt = json.load(open(os.path.join(folder, "scene_gt.json")))["0"]
    first = len(names) - len(gt)  # the container's objects come first
    for instance in range(len(gt)):
        assert names[first + instance].startswith("obj_000001-")
        visible = bop.read_png(os.path.join(folder, "mask_visib", bop.mask_name(instance))) > 0
        np.testing.assert_array_equal(visible, truth.object_index == first + instance)


def test_silhouette_agrees_with_the_ray_caster(tmp_path):
    """One bracket alone in front of the camera: every pixel of its silhouette is one the
    emulator's ray caster finds it at, and the other way round."""
    spec_path = specs.write_spec(str(tmp_path))
    mesh = os.path.join(tmp_path, "bracket.stl")
    rotation = np.array([0.4, -0.3, 0.2])
    translation = np.array([5.0, -3.0, 420.0])
    qob_emulator.configure([{"model": "X1", "serial": sample.SERIAL, "time_scale": 0,
                             "resolution": {"width": 320, "height": 256},
                             "scene": {"noise": False, "objects": [
                                 {"type": "mesh", "file": mesh, "rotation": list(rotation),
                                  "translation": list(translation)}]}}])
    from qob_dataset import capture, parts, rotations

    capture.start()
    with capture._opened("X1") as camera:
        assert camera.Capture()
        camera_matrix, distortion = capture._lens(camera, "X1")
    seen = qob_emulator.ground_truth(sample.SERIAL).object_index == 0
    model = parts.load_mesh(mesh)
    r = rotations.about(rotation, np.linalg.norm(rotation))
    triangles = model.vertices[model.faces] @ r.T + translation
    grid = masks.undistorted_grid(camera_matrix, distortion, 320, 256)
    silhouette = masks.silhouette(triangles, camera_matrix, distortion, grid)
    assert seen.sum() > 2000
    # Rays that graze an edge may go either way in two ray-triangle tests.
    assert (silhouette != seen).sum() <= 0.002 * seen.sum()
    assert spec_path


def test_noise_free_points_lie_on_the_models(tmp_path):
    device = dict(specs.spec()["device"], noise=False)
    spec_path = specs.write_spec(str(tmp_path / "spec"), device=device)
    out = str(tmp_path / "out")
    layout.prepare(spec_path, out)
    worker = Worker(out)
    worker.make(0)
    problems, _ = check.check(out)
    assert problems == []
    folder = layout.sample_dir(out, 0)
    models = check.load_models(out)
    checked = check.SampleCheck(folder, models).run()
    distances = np.concatenate([d for _, d in checked.distances])
    assert len(distances) > 500 and distances.max() < check.NOISE_FREE_MM


def tote(folder):
    """An open box as one mesh: a floor whose top is z = 0 and four walls 50 mm high around a
    200 x 160 mm inside, each a closed box, written as STL."""
    from support import meshes as solid

    pieces = [((0, 0, -4), (216, 176, 8))]
    pieces += [((104 * side, 0, 25), (8, 176, 50)) for side in (-1, 1)]
    pieces += [((0, 84 * side, 25), (200, 8, 50)) for side in (-1, 1)]
    vertices, faces = [], []
    for centre, size in pieces:
        v, f = solid.box(size)
        faces.append(f + sum(len(x) for x in vertices))
        vertices.append(v + centre)
    path = os.path.join(folder, "tote.stl")
    solid.write_stl(path, np.concatenate(vertices), np.concatenate(faces))
    return "tote.stl"


def test_a_container_of_the_users_own_mesh(tmp_path):
    folder = str(tmp_path / "spec")
    specs.write_spec(folder)
    container = {"type": "mesh", "mesh": tote(folder), "drop_area": [200, 160], "albedo": 0.4}
    spec_path = specs.write_spec(folder, container=container)
    out = str(tmp_path / "out")
    layout.prepare(spec_path, out)
    Worker(out).make(0)
    problems, _ = check.check(out)
    assert problems == []
    drawn = json.load(open(os.path.join(layout.sample_dir(out, 0), "scene_qob.json")))
    objects = drawn["emulator_configuration"]["scene"]["objects"]
    assert objects[0]["file"] == os.path.join("qob", "container.ply")
    assert len(objects) >= 3  # the tote and at least two brackets kept in it
