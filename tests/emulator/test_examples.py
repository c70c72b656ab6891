"""The examples: each runs on its own in a fresh process, writes what it says into the folder it is
given, and prints figures that hold up against the files and the scenes it configures; the demo
runs all of them.

examples/check_accuracy.py, calibrate_external_camera.py and record.py are run by the tests of
their tools (test_accuracy.py, test_external_camera.py, test_replay.py).
"""

import json
import os
import re
import struct
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import PyQOB
import qob_emulator
from support import marker_drawing as md
from support import sanitizer
from support.boards import rotation
from support.data_files import read_ply, read_png
from support.paths import EXAMPLES, load_example

# The demo and the bin of brackets capture at full size and run every example again: under the
# sanitizers they took a third of the run, for calls the emulator's own tests make there too.
SLOW_UNDER_SANITIZERS = ("runs in the plain suites; under the sanitizers the emulator's own "
                         "tests make the same calls")

# Small default devices for the examples that use whatever the SDK lists.
SMALL_DEVICES = [
    {"model": "X1", "serial": "QX1-SMALL-01", "resolution": {"width": 320, "height": 256},
     "time_scale": 0},
    {"model": "X2", "serial": "QX2-SMALL-02", "resolution": {"width": 320, "height": 240},
     "time_scale": 0},
]


def run_example(name, tmp_path, *args, devices=None, environment=()):
    """Runs examples/<name> in its own process from tmp_path, with the devices of a
    configuration file if given and the environment variables given besides; its printed
    lines."""
    env = {key: value for key, value in os.environ.items() if key != "QOB_EMULATOR_CONFIG"}
    env.update(environment)
    if devices is not None:
        config = tmp_path / "devices.json"
        config.write_text(json.dumps(devices))
        env["QOB_EMULATOR_CONFIG"] = str(config)
    run = subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)], cwd=tmp_path,
                         env=env, capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout.splitlines()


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


def drawn(pixels):
    """Whether a picture (h, w, channels) shows something: many distinct colours, and a tenth of
    it at least away from its commonest colour (a background, a plot's white)."""
    colours = pixels.reshape(-1, pixels.shape[-1])
    values, counts = np.unique(colours, axis=0, return_counts=True)
    return len(values) > 50 and counts.max() < 0.9 * len(colours)


# The pictures of the documentation, by the example that writes each. The SDK writes the ones
# drawn with NumPy, 640 x 480; Matplotlib the plots.
SDK_PICTURES = {"render_point_cloud.py": "point_cloud.png",
                "capture_x2.py": "x2_correspondence.png", "hdr_capture.py": "hdr_boxes.png",
                "register_devices.py": "registration.png", "bin_picking.py": "bin_picking.png"}
PLOTS = {"noise_plots.py": ["noise_vs_distance.png", "vgroove.png"]}


def check_plot(path):
    """A PNG that Matplotlib wrote: about 640 x 480, not blank, small enough for a web page."""
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    with Image.open(path) as image:
        assert image.format == "PNG" and 400 <= image.width <= 1000 and 300 <= image.height <= 800
        assert drawn(np.asarray(image.convert("RGB")))
    assert path.stat().st_size < 150_000


# --- the demo -------------------------------------------------------------------------------


def test_the_demo_lists_every_example():
    demo = load_example("demo.py")
    scripts = {path.name for path in EXAMPLES.glob("*.py")}
    # record.py runs inside replay.py, which records before it replays; meshes.py (imported by
    # bin_picking.py) and pictures.py (by the examples that draw) run nothing by themselves.
    assert set(demo.EXAMPLES) == scripts - {"demo.py", "record.py", "meshes.py", "pictures.py"}
    assert demo.NO_OUTPUT <= set(demo.EXAMPLES)
    # render_point_cloud.py draws what capture_x1.py wrote into the folder.
    assert demo.EXAMPLES.index("capture_x1.py") < demo.EXAMPLES.index("render_point_cloud.py")


@pytest.mark.skipif(sanitizer.ACTIVE, reason=SLOW_UNDER_SANITIZERS)
def test_the_demo_runs_every_example_into_its_folder(tmp_path):
    lines = run_example("demo.py", tmp_path, "out", devices=SMALL_DEVICES)
    demo = load_example("demo.py")
    headers = [line[3:] for line in lines if line.startswith("== ")]
    assert headers == demo.EXAMPLES
    assert "PASS" in lines and "all 3 frames replayed exactly" in lines
    for picture in SDK_PICTURES.values():
        pixels = read_png(tmp_path / "out" / picture)
        assert pixels.shape == (480, 640, 3) and drawn(pixels), picture
    for plots in PLOTS.values():
        for plot in plots:
            check_plot(tmp_path / "out" / plot)
    # What each example printed is kept beside its files, as it printed it.
    printed = {p.name: p.read_text() for p in (tmp_path / "out" / "printed").iterdir()}
    assert sorted(printed) == sorted(name[:-3] + ".txt" for name in demo.EXAMPLES)
    assert "PASS\n" in printed["check_accuracy.txt"]
    assert printed["replay.txt"] in "\n".join(lines) + "\n"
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


def with_nan_normals(cloud):
    """The cloud with normals, all NaN: as the SDK writes a capture made without normals."""
    kind = np.dtype(cloud.dtype.descr + [(c, "<f8") for c in ("nx", "ny", "nz")])
    out = np.zeros(len(cloud), kind)
    for name in cloud.dtype.names:
        out[name] = cloud[name]
    out["nx"] = out["ny"] = out["nz"] = np.nan
    return out


def test_the_renderer_shades_by_depth_where_the_normals_are_nan():
    render = load_example("render_point_cloud.py").render
    cloud = layered_cloud(True)
    np.testing.assert_array_equal(render(with_nan_normals(cloud)), render(cloud))
    with pytest.raises(ValueError, match="no valid point"):
        render(cloud[-5:])  # the NaN points alone


# --- the X2's correspondence picture ---------------------------------------------------------


def test_the_correspondence_picture_joins_each_pixel_to_its_match():
    example = load_example("capture_x2.py")
    # Images of two sizes (the left one drawn twice as large), and matches 30 pixels right and 5
    # down of each left pixel, but none for the left quarter.
    left, right = np.zeros((120, 160, 3), np.uint8), np.zeros((240, 320, 3), np.uint8)
    v, u = np.mgrid[0:120, 0:160].astype(float)
    match = np.stack([u + 30.0, v + 5.0], axis=-1)
    match[:, :40] = np.nan
    canvas = example.correspondence_picture(left, right, match).astype(int)
    top = canvas[:240]
    packed = top @ (1 << 16, 1 << 8, 1)
    colours = {tuple(c) for c in example.palette(24).astype(int)}
    lines = [c for c in colours if (packed == (c[0] << 16 | c[1] << 8 | c[2])).any()]
    # The grid's first column lies in the quarter without matches, too far from any match.
    assert len(lines) == 24 - 4
    for colour in lines:
        rows, cols = np.nonzero(packed == (colour[0] << 16 | colour[1] << 8 | colour[2]))
        # Each end is a dot of 4 x 4 pixels, centred half a pixel up and left of its point.
        start = np.array([cols.min() + 2, rows[cols == cols.min()].mean() + 0.5])
        end = np.array([cols.max() - 1, rows[cols == cols.max()].mean() + 0.5])
        pixel = (start + 0.5) / 2 - 0.5  # the left image's pixel, drawn at scale 2
        assert pixel[0] > 40 - 1
        np.testing.assert_allclose(end, (320 + pixel[0] + 30, pixel[1] + 5), atol=1.5)
    # Below, the maps: black where a pixel has no match.
    assert np.all(canvas[240:, :80] <= 24) and canvas[240:, 80:320].max() > 24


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
    # The picture: above, before the registration, the two boards apart, each in its own colour;
    # below, after it, lying on each other, so that their colours mix.
    picture = read_png(tmp_path / "out" / "registration.png").astype(int)
    assert picture.shape == (480, 640, 3)
    assert mixed_share(picture[:240]) < 0.2 and mixed_share(picture[240:]) > 0.4


def mixed_share(panel):
    """Of a panel's orange pixels (the first device's), the share with a blue one (the second
    device's) among its eight neighbours."""
    red, blue = panel[..., 0], panel[..., 2]  # read_png gives RGB
    orange, bluish = red > blue + 30, blue > red + 30  # the background is bluish by less
    beside = np.zeros_like(bluish)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            beside |= np.roll(bluish, (dy, dx), axis=(0, 1))
    assert orange.sum() > 5000 and bluish.sum() > 5000  # both boards, largely
    return (orange & beside).sum() / orange.sum()


# --- noise plots ----------------------------------------------------------------------------


def test_noise_plots_measure_what_each_mode_and_anti_interreflection_change(tmp_path):
    lines = run_example("noise_plots.py", tmp_path, tmp_path / "out")
    start = lines.index("depth noise (mm) on a flat target, by distance and capture mode:")
    modes = lines[start + 1].split()[1:]
    assert modes == ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection"]  # an X1's
    table = np.array([[float(v) for v in line.replace(" mm", "").split()]
                      for line in lines[start + 2:start + 9]])
    np.testing.assert_array_equal(table[:, 0], np.linspace(300, 600, 7))  # its working range
    noise = dict(zip(modes, table[:, 1:].T))
    for mode, values in noise.items():
        assert np.all(np.diff(values) > 0), mode
        # Faster than the square of the distance (triangulation), the fringes dimming besides.
        assert 4.0 < values[-1] / values[0] < 16.0, mode
    assert np.all((noise["Ultra"] < noise["Normal"]) & (noise["Normal"] < noise["Robust"]) &
                  (noise["Robust"] < noise["Fast"]))
    np.testing.assert_allclose(noise["AntiInterReflection"], noise["Normal"], rtol=0.1)

    groove = {found.group(1): (float(found.group(2)), int(found.group(3)), int(found.group(4)))
              for found in map(re.compile(r"\s+(\w+)\s+RMS depth error ([\d.]+) mm, "
                                          r"(\d+) of (\d+) pixels kept$").match, lines) if found}
    (normal, normal_kept, near), (anti, anti_kept, also_near) = (
        groove["Normal"], groove["AntiInterReflection"])
    assert near == also_near > 1000
    assert normal > 1.0 and anti < normal / 5  # Normal misled by the light between the faces
    assert anti_kept > 0.95 * near
    for plot in PLOTS["noise_plots.py"]:
        check_plot(tmp_path / "out" / plot)


def test_the_noise_is_measured_about_a_fitted_plane_in_the_middle():
    plane_noise = load_example("noise_plots.py").plane_noise
    rng = np.random.default_rng(1)
    y, x = np.mgrid[-64:64, -80:80].astype(float)
    z = 450.0 + 0.3 * x - 0.2 * y + rng.normal(0.0, 0.05, x.shape)  # a tilted plane
    z[::7, ::5] = np.nan  # holes
    z[:20] += 40.0  # a step outside the middle half
    assert plane_noise(np.stack([x, y, z], axis=-1)) == pytest.approx(0.05, rel=0.05)
    with pytest.raises(ValueError, match="fewer than 3 valid points"):
        plane_noise(np.full((8, 8, 3), np.nan))


def test_noise_plots_draw_nothing_without_matplotlib(tmp_path):
    hidden = tmp_path / "hidden" / "matplotlib"
    hidden.mkdir(parents=True)
    (hidden / "__init__.py").write_text('raise ImportError("no Matplotlib here")\n')
    path = os.pathsep.join(filter(None, [str(hidden.parent), os.environ.get("PYTHONPATH")]))
    lines = run_example("noise_plots.py", tmp_path, tmp_path / "out",
                        environment={"PYTHONPATH": path})
    assert lines == ["Matplotlib is missing (pip install matplotlib): no plots drawn"]
    assert not (tmp_path / "out").exists()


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


# --- bin picking ----------------------------------------------------------------------------


def stl_triangles(path):
    """(header, triangles (n, 3, 3), normals (n, 3), attributes) of a binary STL file, read by
    its layout: 80 bytes, a uint32 count, then 50 bytes per triangle."""
    data = path.read_bytes()
    (count,) = struct.unpack_from("<I", data, 80)
    assert len(data) == 84 + 50 * count
    records = np.frombuffer(data, np.dtype([("normal", "<f4", 3), ("corners", "<f4", (3, 3)),
                                            ("attribute", "<u2")]), count, 84)
    return data[:80], records["corners"].astype(float), records["normal"], records["attribute"]


def test_the_bracket_is_a_closed_solid_in_binary_stl(tmp_path):
    meshes = load_example("meshes.py")
    meshes.write_stl(tmp_path / "bracket.stl", meshes.bracket())
    header, triangles, normals, attributes = stl_triangles(tmp_path / "bracket.stl")
    assert not header.startswith(b"solid") and not attributes.any()
    # Closed and consistently turned: every edge is run once each way, by two triangles.
    edges = [(tuple(a), tuple(b)) for t in triangles.round(4) for a, b in zip(t, np.roll(t, -1, 0))]
    assert len(set(edges)) == len(edges) and set(edges) == {(b, a) for a, b in edges}
    # The normals are the corners' right-hand rule, and the enclosed volume comes out positive
    # and whole: they face outwards, with no face missing or doubled.
    a, b, c = triangles[:, 0], triangles[:, 1], triangles[:, 2]
    cross = np.cross(b - a, c - a)
    np.testing.assert_allclose(normals, cross / np.linalg.norm(cross, axis=1, keepdims=True),
                               atol=1e-6)
    hole = 0.5 * 32 * 6.0 ** 2 * np.sin(2 * np.pi / 32) * 4.0  # a 32-gon of radius 6 through 4 mm
    plates = 60 * 40 * 4 + 36 * 40 * 4  # the base, and the upright above it
    assert np.einsum("ij,ij->", a, cross) / 6 == pytest.approx(plates - hole, rel=1e-6)
    np.testing.assert_allclose(triangles.min(axis=(0, 1)), [-30, -20, -20], atol=1e-5)
    np.testing.assert_allclose(triangles.max(axis=(0, 1)), [30, 20, 20], atol=1e-5)


def crossings(edges, triangles):
    """How many segments (n, 2, 3) pass through triangles (m, 3, 3) (Moller-Trumbore)."""
    origin, direction = edges[:, None, 0], (edges[:, 1] - edges[:, 0])[:, None]
    a, b, c = (triangles[None, :, k] for k in range(3))
    ab, ac = b - a, c - a
    p = np.cross(direction, ac)
    det = np.sum(ab * p, -1)
    with np.errstate(divide="ignore", invalid="ignore"):
        s = origin - a
        u = np.sum(s * p, -1) / det
        q = np.cross(s, ab)
        v = np.sum(direction * q, -1) / det
        t = np.sum(ac * q, -1) / det
        through = (u >= 0) & (v >= 0) & (u + v <= 1) & (t >= 0) & (t <= 1)
    return int(np.sum(through & (np.abs(det) > 1e-12)))


@pytest.mark.skipif(sanitizer.ACTIVE, reason=SLOW_UNDER_SANITIZERS)
def test_the_brackets_lie_apart_inside_the_bin():
    example = load_example("bin_picking.py")
    vectors, translations = example.place_brackets(np.random.default_rng(example.SEED))
    mesh = example.meshes.bracket()
    placed = [mesh @ rotation(v).T + t for v, t in zip(vectors, translations)]
    edges = [np.stack([m, np.roll(m, -1, axis=1)], axis=2).reshape(-1, 2, 3) for m in placed]
    reach = 2 * np.linalg.norm(mesh, axis=2).max()
    length, width = example.INSIDE
    for i, first in enumerate(placed):
        corners = first.reshape(-1, 3)
        assert np.all(np.abs(corners[:, :2]) < (length / 2, width / 2))
        assert corners[:, 2].min() > 0.0  # above the floor
        for j in range(i):
            if np.linalg.norm(translations[i] - translations[j]) < reach:
                # Two closed surfaces that meet have an edge of one through a face of the other.
                assert crossings(edges[i], placed[j]) + crossings(edges[j], first) == 0, (i, j)
    # A heap, not a spread: brackets rest on brackets.
    assert translations[:, 2].max() > 50.0


@pytest.mark.skipif(sanitizer.ACTIVE, reason=SLOW_UNDER_SANITIZERS)
def test_bin_picking_labels_each_point_with_the_bracket_the_truth_names(tmp_path, monkeypatch):
    out = tmp_path / "out"
    lines = run_example("bin_picking.py", tmp_path, out)
    example = load_example("bin_picking.py")
    config = json.loads((out / "bin_picking.json").read_text())
    objects = config[0]["scene"]["objects"]
    brackets = [o for o in objects if o["type"] == "mesh"]
    assert len(brackets) == example.COUNT and {o["file"] for o in brackets} == {"bracket.stl"}
    vectors, translations = example.place_brackets(np.random.default_rng(example.SEED))
    np.testing.assert_array_equal([o["rotation"] for o in brackets], vectors)
    np.testing.assert_array_equal([o["translation"] for o in brackets], translations)

    # The example's capture once more, here, from the configuration it wrote (the mesh file
    # named beside it): the same scene and seed give the same points, and their ground truth.
    monkeypatch.setenv("QOB_EMULATOR_CONFIG", str(out / "bin_picking.json"))
    assert PyQOB.SystemInit()
    camera = PyQOB.X1.Create(PyQOB.SystemFindDevice(example.SERIAL))
    try:
        assert camera.Open() and camera.Capture(example.capture_options())
        points = np.array(camera.GetPointMap())
        truth = qob_emulator.ground_truth(example.SERIAL)
    finally:
        PyQOB.X1.Destroy(camera)
        PyQOB.SystemShutdown()
    height, width = truth.object_index.shape
    _, vertices = read_ply(out / "bin_points.ply")
    cloud = np.stack([vertices[c] for c in ("x", "y", "z")], axis=-1)
    np.testing.assert_array_equal(cloud, points.reshape(-1, 3))
    valid = np.isfinite(points[:, :, 2])

    # The label image: one colour per object the truth names, black where it names none.
    labels = read_png(out / "bin_labels.png")
    packed = labels.astype(np.int64) @ (1 << 16, 1 << 8, 1)  # one number per colour
    pairs = np.unique((truth.object_index.astype(np.int64) + 1) << 24 | packed)
    indices, colours = (pairs >> 24) - 1, pairs & 0xFFFFFF
    assert len(np.unique(indices)) == len(pairs)
    colour = {int(i): (c >> 16, c >> 8 & 255, c & 255) for i, c in zip(indices, colours.tolist())}
    named = [i for i, name in enumerate(truth.names) if name.startswith("bracket-")]
    assert [truth.types[i] for i in named] == ["mesh"] * example.COUNT
    assert len({colour[i] for i in named}) == example.COUNT  # each seen, each its own colour
    greys = {colour[i] for i in range(len(truth.names)) if i not in named}  # the bin's objects
    assert len(greys) == 1
    (grey,) = greys
    assert len(set(grey)) == 1 and grey not in {colour[i] for i in named} | {(0, 0, 0)}
    assert colour.get(-1, (0, 0, 0)) == (0, 0, 0)

    # Each measured point carries the colour of the object the truth names at its pixel, and lies
    # on it within the noise.
    rgb = np.stack([vertices[c] for c in ("red", "green", "blue")], axis=-1)
    np.testing.assert_array_equal(rgb.reshape(height, width, 3)[valid], labels[valid])
    assert np.median(np.linalg.norm(points[valid] - truth.points[valid], axis=1)) < 0.5

    # The figures printed: per bracket its measured pixels of those the truth has it cover.
    printed = {found.group(1): (int(found.group(2)), int(found.group(3)))
               for found in map(re.compile(r"\s+(bracket-\d\d)\s+(\d+) of\s+(\d+)").match, lines)
               if found}
    counted = {truth.names[i]: (int((valid & (truth.object_index == i)).sum()),
                                int((truth.object_index == i).sum())) for i in named}
    assert printed == counted
    measured, covered = np.sum(list(counted.values()), axis=0)
    assert measured > 0.7 * covered  # most of each bracket: shadows and flying pixels aside
