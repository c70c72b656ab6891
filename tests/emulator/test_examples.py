"""The examples: each runs on its own in a fresh process, writes what it says into the folder it is
given, and prints figures that hold up against the files and the scenes it configures; the demo
runs all of them.

examples/check_accuracy.py, calibrate_external_camera.py and record.py are run by the tests of
their tools (test_accuracy.py, test_external_camera.py, test_replay.py).
"""

import importlib.util
import json
import os
import re
import subprocess
import sys

import numpy as np
import pytest

from support import marker_drawing as md
from support.boards import rotation
from support.data_files import read_ply, read_png
from support.paths import EXAMPLES

# Small default devices for the examples that use whatever the SDK lists.
SMALL_DEVICES = [
    {"model": "X1", "serial": "QX1-SMALL-01", "resolution": {"width": 320, "height": 256},
     "time_scale": 0},
    {"model": "X2", "serial": "QX2-SMALL-02", "resolution": {"width": 320, "height": 240},
     "time_scale": 0},
]


def run_example(name, tmp_path, *args, devices=None):
    """Runs examples/<name> in its own process from tmp_path, with the devices of a
    configuration file if given; its printed lines."""
    env = {key: value for key, value in os.environ.items() if key != "QOB_EMULATOR_CONFIG"}
    if devices is not None:
        config = tmp_path / "devices.json"
        config.write_text(json.dumps(devices))
        env["QOB_EMULATOR_CONFIG"] = str(config)
    run = subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)], cwd=tmp_path,
                         env=env, capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout.splitlines()


def load_example(name):
    found = importlib.util.spec_from_file_location(name[:-3], EXAMPLES / name)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def match(pattern, lines):
    """The match of the first line that matches pattern (from its start)."""
    for line in lines:
        found = re.match(pattern, line)
        if found:
            return found
    raise AssertionError(f"no line matches {pattern!r} in:\n" + "\n".join(lines))


def ply_points(path):
    """(points (n, 3), header) of a PLY the SDK wrote."""
    header, vertices = read_ply(path)
    return np.stack([vertices[c] for c in "xyz"], axis=-1), header


# --- the demo -------------------------------------------------------------------------------


def test_the_demo_lists_every_example():
    demo = load_example("demo.py")
    scripts = {path.name for path in EXAMPLES.glob("*.py")}
    # record.py runs inside replay.py, which records before it replays.
    assert set(demo.EXAMPLES) == scripts - {"demo.py", "record.py"}
    assert demo.NO_OUTPUT <= set(demo.EXAMPLES)
    # render_point_cloud.py draws what capture_x1.py wrote into the folder.
    assert demo.EXAMPLES.index("capture_x1.py") < demo.EXAMPLES.index("render_point_cloud.py")


def test_the_demo_runs_every_example_into_its_folder(tmp_path):
    lines = run_example("demo.py", tmp_path, "out", devices=SMALL_DEVICES)
    demo = load_example("demo.py")
    headers = [line[3:] for line in lines if line.startswith("== ")]
    assert headers == demo.EXAMPLES
    assert "PASS" in lines and "all 3 frames replayed exactly" in lines
    assert read_png(tmp_path / "out" / "point_cloud.png").shape == (480, 640, 3)
    # Everything went into the folder given; nothing into the current directory.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["devices.json", "out"]


# --- captures to files ----------------------------------------------------------------------


@pytest.mark.parametrize("name, images, cloud, size", [
    ("capture_x1.py", ["x1_image.png"], "x1_points.ply", (320, 256)),
    ("capture_x2.py", ["x2_left.png", "x2_right.png"], "x2_points.ply", (320, 240)),
])
def test_a_capture_example_writes_what_it_reports(tmp_path, name, images, cloud, size):
    lines = run_example(name, tmp_path, tmp_path / "out", devices=SMALL_DEVICES)
    found = match(r"captured (\d+) x (\d+): (\d+) valid points", lines)
    width, height, valid = (int(v) for v in found.groups())
    assert (width, height) == size and valid > 0.3 * width * height
    for image in images:
        assert read_png(tmp_path / "out" / image).shape == (height, width, 3)
    points, header = ply_points(tmp_path / "out" / cloud)
    assert f"obj_info width {width}" in header and "property uchar red" in header
    assert np.isfinite(points[:, 2]).sum() == valid
    if name == "capture_x1.py":
        # The depth map is the z of the camera-frame points, NaN where they are.
        depth = np.load(tmp_path / "out" / "x1_depth.npy")
        np.testing.assert_array_equal(depth.ravel(), points[:, 2])


def test_list_devices_prints_every_configured_device(tmp_path):
    lines = run_example("list_devices.py", tmp_path, devices=SMALL_DEVICES)
    assert "2 device(s) found" in lines
    assert "[0] QOB X1 (X1, serial QX1-SMALL-01)" in lines
    assert "[1] QOB X2 (X2, serial QX2-SMALL-02)" in lines
    assert "    working distance  500 to 1500 mm" in lines


def test_image_and_point_map_round_trip(tmp_path):
    lines = run_example("image_and_point_map.py", tmp_path, tmp_path / "out")
    assert any(line.endswith("reloaded from PNG identical: True") for line in lines)
    assert "binary PLY reloaded bit for bit: True; ASCII PLY in metres reloaded: True" in lines
    _, header = ply_points(tmp_path / "out" / "points.ply")
    assert "property double nx" in header and "property uchar red" in header
    assert "format ascii 1.0" in read_ply(tmp_path / "out" / "points_m.ply")[0]
    assert read_png(tmp_path / "out" / "image.png").shape == (240, 320, 3)


# --- the rendered picture -------------------------------------------------------------------


def test_render_point_cloud_captures_first_when_the_folder_has_no_cloud(tmp_path):
    lines = run_example("render_point_cloud.py", tmp_path, tmp_path / "out", devices=SMALL_DEVICES)
    assert any(line.endswith("x1_points.ply is missing: capturing it first") for line in lines)
    assert match(r"rendered (\d+) points of .*x1_points\.ply", lines).group(1) == str(320 * 256)
    picture = read_png(tmp_path / "out" / "point_cloud.png")
    assert picture.shape == (480, 640, 3)
    # The table top fills much of the picture, far brighter than the dark background.
    assert (picture.max(axis=2) > 80).mean() > 0.3


def layered_cloud(near_first):
    """A blue wall 500 mm away and, in front of its middle, a red square at 400 mm: vertices as
    the SDK writes them (x, y, z, red, green, blue)."""
    kind = np.dtype([("x", "<f8"), ("y", "<f8"), ("z", "<f8"),
                     ("red", "u1"), ("green", "u1"), ("blue", "u1")])
    # Dense enough for splats of 2 x 2 pixels to leave no gaps: 1 mm and 0.5 mm apart.
    wall_x, wall_y = np.meshgrid(np.linspace(-150, 150, 301), np.linspace(-110, 110, 221))
    square_x, square_y = np.meshgrid(np.linspace(-30, 30, 121), np.linspace(-30, 30, 121))
    wall = np.zeros(wall_x.size, kind)
    wall["x"], wall["y"], wall["z"], wall["blue"] = wall_x.ravel(), wall_y.ravel(), 500.0, 200
    square = np.zeros(square_x.size, kind)
    square["x"], square["y"], square["z"], square["red"] = square_x.ravel(), square_y.ravel(), 400.0, 200
    nan = np.zeros(5, kind)
    nan["x"] = nan["y"] = nan["z"] = np.nan  # invalid points are skipped
    return np.concatenate([square, wall, nan] if near_first else [nan, wall, square])


@pytest.mark.parametrize("near_first", [True, False])
def test_the_renderer_shows_the_nearest_point_of_each_pixel(near_first):
    render = load_example("render_point_cloud.py").render
    picture = render(layered_cloud(near_first), yaw=0.0, pitch=0.0).astype(int)
    blue, red = picture[:, :, 0], picture[:, :, 2]
    middle = (slice(235, 245), slice(315, 325))
    assert np.all(red[middle] > 100) and np.all(blue[middle] < 50)  # the square hides the wall
    beside = (slice(235, 245), slice(440, 450))  # 100 mm to the right: the wall only
    assert np.all(blue[beside] > 100) and np.all(red[beside] < 50)
    corner = picture[:10, :10]  # beyond the wall: the background's own dark shade
    assert corner.max() < 60 and np.all(corner == corner[:, :1])


# --- HDR ------------------------------------------------------------------------------------


def test_hdr_capture_recovers_what_each_single_exposure_loses(tmp_path):
    lines = run_example("hdr_capture.py", tmp_path, tmp_path / "out")
    rows = [re.match(r"(.+?)\s+dark box\s+(\d+)\s+bright box\s+(\d+)$", line) for line in lines]
    counts = {row.group(1): (int(row.group(2)), int(row.group(3))) for row in rows if row}
    assert len(counts) == 3
    (short, long, hdr) = counts.values()
    assert list(counts)[2].startswith("HDR of ")
    assert min(hdr) > 10000  # a box's front is about 15,000 pixels at 320 x 256
    assert short[0] < 0.01 * hdr[0] and short[1] > 0.99 * hdr[1]  # too dim for the dark box
    assert long[1] < 0.01 * hdr[1] and long[0] > 0.99 * hdr[0]  # saturated on the bright box
    # The file holds the HDR capture: the same points on each box.
    example = load_example("hdr_capture.py")
    points, header = ply_points(tmp_path / "out" / "hdr_points.ply")
    assert "obj_info width 320" in header and "obj_info height 256" in header
    found = example.counts(points.reshape(256, 320, 3))
    assert (found["dark"], found["bright"]) == hdr


# --- two threads ----------------------------------------------------------------------------


def test_two_threads_capture_on_both_cameras(tmp_path):
    lines = run_example("two_threads.py", tmp_path, tmp_path / "out")
    example = load_example("two_threads.py")
    order = match(r"captures finished in this order: (.*)$", lines).group(1).split()
    for serial in example.SERIALS:
        found = match(rf"{serial}: (\d+) captures, .* valid points \[([\d, ]+)\]$", lines)
        valid = [int(v) for v in found.group(2).split(",")]
        assert int(found.group(1)) == example.CAPTURES == len(valid)
        assert min(valid) > 0.5 * 320 * 256
        # Each thread's captures finished in its own order, whatever the other thread did.
        assert [item for item in order if item.startswith(serial + "#")] == \
            [f"{serial}#{i}" for i in range(example.CAPTURES)]
        path = tmp_path / "out" / f"threads_{serial}.ply"
        assert f"wrote {path}" in lines
        points, _ = ply_points(path)
        assert np.isfinite(points[:, 2]).sum() == valid[-1]  # the last capture's cloud
    assert len(order) == 2 * example.CAPTURES


# --- registration ---------------------------------------------------------------------------


def test_register_devices_finds_the_configured_poses(tmp_path):
    lines = run_example("register_devices.py", tmp_path, tmp_path / "out")
    example = load_example("register_devices.py")
    start = lines.index(next(line for line in lines if re.match(r".* fitted to \d+ markers", line)))
    assert int(match(r".* fitted to (\d+) markers", lines).group(1)) == len(example.CODES)
    r = np.array([[float(v) for v in line.split()] for line in lines[start + 1:start + 4]])
    t = np.array([float(v) for v in lines[start + 4].split("=")[1].split()[:3]])
    # The truth from the poses, computed here: p_scene = R_i p_i + t_i for each device.
    (r1, t1), (r2, t2) = ((rotation(p["rotation"]), np.array(p["translation"], float))
                          for p in (example.POSES[example.FIRST], example.POSES[example.SECOND]))
    np.testing.assert_allclose(r, r2.T @ r1, atol=2e-4)  # about 0.01 degrees
    np.testing.assert_allclose(t, r2.T @ (t1 - t2), atol=0.05)
    residual = match(r"residual over (\d+) points: RMS ([\d.]+) mm, largest ([\d.]+) mm", lines)
    assert float(residual.group(3)) < 0.1
    # The first device's points, now in the second's frame, in the file.
    points, _ = ply_points(tmp_path / "out" / "registered_first.ply")
    assert np.isfinite(points[:, 2]).sum() == int(residual.group(1))
    assert (tmp_path / "out" / "registered_second.ply").exists()


# --- record and replay ----------------------------------------------------------------------


def test_replay_plays_back_the_frames_it_recorded(tmp_path):
    lines = run_example("replay.py", tmp_path, tmp_path / "out")
    example = load_example("replay.py")
    index = json.loads((tmp_path / "out" / "recording" / "index.json").read_text())
    assert len(index["frames"]) == example.FRAMES
    for i in range(example.FRAMES):
        recorded = match(rf"frame {i}: (\d+) valid points$", lines).group(1)
        replayed = match(rf"replayed frame {i}: (\d+) valid points; .*: (.*)$", lines)
        assert replayed.group(1) == recorded
        assert replayed.group(2) == "True, True, True"
    assert lines[-1] == f"all {example.FRAMES} frames replayed exactly"
