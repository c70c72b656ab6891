"""TestAccuracy in the emulator: the circle grid found in an X1's image among markers and other
bright things, its dots' 2-D and 3-D centres against the board's ground truth, the neighbours'
distances against the spacing (a device's scale error shows in their mean), and the refusals.

The captures are made once per module and kept as arrays; each test makes its own image and
point map from them, as the emulator is reset between tests."""

import math
import re
import subprocess
import sys

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import ImageTypeEnum, PointMapTypeEnum, Size
from support.boards import BoardFrame, backdrop
from support.cameras import CameraModel, capture, open_x1
from support.paths import EXAMPLES
from support.threads import run_concurrently

OPERATION = "TestAccuracy"
INVALID_ARGUMENT, INVALID_HANDLE, NOT_FOUND = -1, -2, -4
VGA = {"width": 640, "height": 512}
PITCH = 100.0
SCALE_ERROR = 0.001
OVERLOADS = ["image only", "with intrinsics"]
OFF_PIXELS = re.compile(
    r"the point map's points lie some \d+ pixels off their pixels through the intrinsics given; "
    r"with intrinsics the point map must be in the frame of the camera that took the image")

# Bounds on a 640 x 512 X1 with a 3 x 4 grid of 100 mm pitch at 550 mm (a pixel is about
# 0.6 mm there): what the noise-free and the noisy captures must meet.
BOUNDS = {
    False: {"mean": 0.005, "largest": 0.02, "pixels": 0.03, "mm": 0.02},
    True: {"mean": 0.01, "largest": 0.05, "pixels": 0.05, "mm": 0.04},
}


def grid_board(rows=3, cols=4, spacing=PITCH, radius=12.0, rot=(0.1, -0.15, 0.05),
               center=(0.0, 0.0, 550.0), size=(380, 280), markers=()):
    return {"type": "board", "center": list(center), "rotation": list(rot), "size": list(size),
            "markers": list(markers),
            "grid": {"rows": rows, "cols": cols, "spacing": spacing, "radius": radius}}


def marker(code, x, y, r0):
    return {"code": code, "x": x, "y": y, "r0": r0}


def shoot(board, noise=False, scale_error=0.0, extra=(), **options):
    """Captures the board in front of a backdrop with a 640 x 512 X1; what the tests need of it,
    as arrays."""
    qob_emulator.reset()
    scene = {"seed": 3, "noise": noise, "objects": [board, backdrop(800.0), *extra]}
    with open_x1(scene, resolution=VGA, scale_error=scale_error) as camera:
        points = capture(camera, **options)
        image = np.array(camera.GetImage())
        model = CameraModel(camera)
        _, k, dist = camera.GetIntrinsicParameters()
    qob_emulator.reset()
    return {"board": board, "image": image, "points": points, "model": model, "k": list(k),
            "dist": list(dist), "scale_error": scale_error}


def views(shot, points=None):
    """A caller-made image and point map holding the shot."""
    image = shot["image"]
    points = shot["points"] if points is None else points
    made = PyQOB.ImageCreate(ImageTypeEnum.RGB8, Size(image.shape[1], image.shape[0]))
    np.asarray(made)[...] = image
    cloud = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(points.shape[1], points.shape[0]))
    np.asarray(cloud)[...] = points
    return made, cloud


def measure(shot, overload, rows=3, cols=4, spacing=None, made=None):
    image, cloud = made or views(shot)
    spacing = shot["board"]["grid"]["spacing"] if spacing is None else spacing
    if overload == "image only":
        return PyQOB.TestAccuracy(image, cloud, rows, cols, spacing)
    return PyQOB.TestAccuracy(image, cloud, shot["k"], shot["dist"], rows, cols, spacing)


def board_dots(board, order=None):
    """The grid's dots in the board frame, row by row as printed, or in the given order of
    (row, col) pairs."""
    grid = board["grid"]
    rows, cols, s = grid["rows"], grid["cols"], grid["spacing"]
    order = order or [(r, c) for r in range(rows) for c in range(cols)]
    return np.array([[(c - (cols - 1) / 2) * s, (r - (rows - 1) / 2) * s, 0.0] for r, c in order])


def truth(shot, order=None):
    """The dots' true 2-D centres (pixels) and 3-D centres (mm, scaled as the device reports)."""
    points = BoardFrame(shot["board"]).to_camera(board_dots(shot["board"], order))
    return shot["model"].project(points), points * (1 + shot["scale_error"])


def centres(result):
    return np.array(result[1]).reshape(-1, 2), np.array(result[2]).reshape(-1, 3)


def assert_near_truth(result, shot, noise=False):
    assert result[0] == 0, PyQOB.GetLastErrorMessage()
    found_2d, found_3d = centres(result)
    true_2d, true_3d = truth(shot)
    assert np.abs(found_2d - true_2d).max() <= BOUNDS[noise]["pixels"]
    assert np.abs(found_3d - true_3d).max() <= BOUNDS[noise]["mm"]


def assert_refused(result, code, message, rows=3, cols=4):
    """The call failed with the code and message (a text, or a pattern it must match) and wrote
    nothing."""
    assert result[0] == code
    assert result[1] == [0.0] * (2 * rows * cols) and result[2] == [0.0] * (3 * rows * cols)
    assert result[3:] == (0.0, 0.0)
    assert PyQOB.GetLastError() == code
    if isinstance(message, re.Pattern):
        assert message.fullmatch(PyQOB.GetLastErrorMessage()[len(OPERATION) + 2:])
    else:
        assert PyQOB.GetLastErrorMessage() == f"{OPERATION}: {message}"


@pytest.fixture(scope="module")
def shots():
    """The 3 x 4 grid of 100 mm pitch, by a faultless device and one with a scale error, without
    and with noise."""
    return {(noise, scale): shoot(grid_board(), noise=noise, scale_error=scale)
            for noise in (False, True) for scale in (0.0, SCALE_ERROR)}


# --- the measurement ---------------------------------------------------------------------------


@pytest.mark.parametrize("noise", [False, True], ids=["quiet", "noisy"])
@pytest.mark.parametrize("overload", OVERLOADS)
def test_a_scale_error_shows_in_the_mean_error(shots, noise, overload):
    result = measure(shots[(noise, SCALE_ERROR)], overload)
    assert result[0] == 0, PyQOB.GetLastErrorMessage()
    # 0.1 mm over 100 mm, to 0.01 mm: the scale error to 0.01 %.
    assert result[3] / PITCH == pytest.approx(SCALE_ERROR, abs=1e-4)
    assert abs(result[3]) <= result[4] <= PITCH * SCALE_ERROR + BOUNDS[noise]["largest"]


@pytest.mark.parametrize("noise", [False, True], ids=["quiet", "noisy"])
@pytest.mark.parametrize("overload", OVERLOADS)
def test_a_faultless_device_measures_the_spacing(shots, noise, overload):
    result = measure(shots[(noise, 0.0)], overload)
    assert result[0] == 0, PyQOB.GetLastErrorMessage()
    assert abs(result[3]) <= BOUNDS[noise]["mean"]
    assert abs(result[3]) <= result[4] <= BOUNDS[noise]["largest"]


@pytest.mark.parametrize("noise", [False, True], ids=["quiet", "noisy"])
@pytest.mark.parametrize("scale", [0.0, SCALE_ERROR], ids=["faultless", "scaled"])
@pytest.mark.parametrize("overload", OVERLOADS)
def test_centres_lie_where_the_board_puts_them(shots, noise, scale, overload):
    shot = shots[(noise, scale)]
    assert_near_truth(measure(shot, overload), shot, noise)


@pytest.mark.parametrize("noise", [False, True], ids=["quiet", "noisy"])
def test_both_overloads_agree(shots, noise):
    shot = shots[(noise, SCALE_ERROR)]
    plain, with_camera = measure(shot, OVERLOADS[0]), measure(shot, OVERLOADS[1])
    assert plain[0] == with_camera[0] == 0
    plain_2d, plain_3d = centres(plain)
    camera_2d, camera_3d = centres(with_camera)
    assert np.abs(plain_2d - camera_2d).max() <= 0.01
    assert np.abs(plain_3d - camera_3d).max() <= BOUNDS[noise]["mm"]
    assert plain[3] == pytest.approx(with_camera[3], abs=BOUNDS[noise]["mean"])


def test_the_counts_and_spacing_only_steer_the_search_and_the_figures(shots):
    # The dots are where they are: another spacing changes the errors by the difference only.
    shot = shots[(False, 0.0)]
    reference = measure(shot, "with intrinsics")
    other = measure(shot, "with intrinsics", spacing=99.0)
    assert other[1:3] == reference[1:3]
    assert other[3] == pytest.approx(reference[3] + 1.0, abs=1e-4)


# --- finding and ordering the grid -------------------------------------------------------------

# In-plane turns of the board, and where our (row, col) finds the board's printed (row, col):
# the first dot is the corner nearest the image's top-left, rows run along the side of cols dots
# (for a square grid, the side nearer the image's x axis).
ORDERS = [
    ("upright", 0.0, 3, 4, lambda k, j: (k, j)),
    ("upside down", math.pi - 0.05, 3, 4, lambda k, j: (2 - k, 3 - j)),
    ("quarter turn", math.pi / 2 + 0.05, 3, 4, lambda k, j: (2 - k, j)),
    ("square, turned 1 rad back", -1.0, 3, 3, lambda k, j: (j, 2 - k)),
    ("square, turned 0.6 rad back", -0.6, 3, 3, lambda k, j: (k, j)),
]


@pytest.mark.parametrize("turn, rows, cols, printed", [o[1:] for o in ORDERS],
                         ids=[o[0] for o in ORDERS])
def test_dots_come_row_by_row_from_the_top_left(turn, rows, cols, printed):
    spacing = 70.0 if rows == cols else 60.0
    shot = shoot(grid_board(rows, cols, spacing=spacing, radius=9.0, rot=(0.05, -0.05, turn),
                            size=(280, 280)))
    result = measure(shot, "image only", rows, cols)
    assert result[0] == 0, PyQOB.GetLastErrorMessage()
    order = [printed(k, j) for k in range(rows) for j in range(cols)]
    true_2d, _ = truth(shot, order)
    assert np.abs(centres(result)[0] - true_2d).max() <= BOUNDS[False]["pixels"]


def test_a_grid_of_four_rows_of_three_is_the_same_dots_read_down_the_columns(shots):
    shot = shots[(False, 0.0)]
    three_by_four = centres(measure(shot, "image only"))[0].reshape(3, 4, 2)
    four_by_three = centres(measure(shot, "image only", rows=4, cols=3))[0].reshape(4, 3, 2)
    np.testing.assert_array_equal(four_by_three, three_by_four.transpose(1, 0, 2))


MARKERS = [
    marker(1, 150.0, 0.0, 8.0),  # a white disc of the dots' size where the grid's rows go on
    marker(3, 0.0, 120.0, 5.0),  # where its columns go on
    marker(5, -30.0, -30.0, 5.0),  # between two dots of a column
    marker(7, 30.0, 30.0, 5.0),
    marker(9, -60.0, 30.0, 5.0),  # in the middle of a cell
    marker(11, 60.0, -30.0, 5.0),
]


@pytest.mark.parametrize("overload", OVERLOADS)
def test_markers_on_the_board_do_not_confuse_it(overload):
    shot = shoot(grid_board(spacing=60.0, radius=8.0, markers=MARKERS))
    found = PyQOB.DetectCodedCircleMarker(views(shot)[0], PyQOB.CodedCircleMarkerType())
    assert sorted(m.code for m in found) == [1, 3, 5, 7, 9, 11]
    assert_near_truth(measure(shot, overload), shot)


def test_other_bright_things_do_not_confuse_it():
    things = [{"type": "sphere", "center": [-170.0, -110.0, 520.0], "radius": 12.0, "albedo": 0.9},
              {"type": "box", "center": [175.0, 120.0, 530.0], "size": [20.0, 20.0, 20.0],
               "albedo": 0.9},
              {"type": "cylinder", "center": [0.0, -125.0, 500.0], "axis": [1.0, 0.0, 0.0],
               "radius": 4.0, "length": 60.0, "albedo": 0.9}]
    shot = shoot(grid_board(), extra=things)
    assert_near_truth(measure(shot, "image only"), shot)


def test_a_single_row_is_found_without_a_plane_to_correct_perspective_by():
    shot = shoot(grid_board(rows=1, cols=5, spacing=60.0, radius=8.0))
    result = measure(shot, "with intrinsics", rows=1, cols=5)
    assert result[0] == 0, PyQOB.GetLastErrorMessage()
    found_2d, found_3d = centres(result)
    true_2d, true_3d = truth(shot)
    # The ellipses' own centres, which perspective moves by some hundredths of a pixel here.
    assert np.abs(found_2d - true_2d).max() <= 0.1
    assert abs(result[3]) <= 0.05


def test_the_point_map_may_be_in_any_frame_without_intrinsics():
    # In the projector's frame the distances stay; the ray of a pixel is then no longer known.
    shot = shoot(grid_board(), transform_to_camera=False)
    result = measure(shot, "image only")
    assert result[0] == 0, PyQOB.GetLastErrorMessage()
    _, true_3d = truth(shot)
    assert np.abs(centres(result)[1] - shot["model"].to_projector(true_3d)).max() <= 0.02
    assert abs(result[3]) <= BOUNDS[False]["mean"]
    assert_refused(measure(shot, "with intrinsics"), INVALID_ARGUMENT, OFF_PIXELS)


@pytest.mark.parametrize("dist, message", [
    ([-5.0, 0.0, 0.0, 0.0, 0.0], "the lens distortion cannot be undone at the edge of dot 0, 0"),
    ([0.5, 0.0, 0.0, 0.0, 0.0], OFF_PIXELS),
], ids=["folding", "another lens"])
def test_intrinsics_of_another_lens_are_refused(shots, dist, message):
    shot = shots[(False, 0.0)]
    image, cloud = views(shot)
    assert_refused(PyQOB.TestAccuracy(image, cloud, shot["k"], dist, 3, 4, PITCH),
                   INVALID_ARGUMENT, message)


def test_concurrent_calls_on_shared_objects_agree(shots):
    shot = shots[(True, SCALE_ERROR)]
    made = views(shot)
    reference = [measure(shot, overload, made=made) for overload in OVERLOADS]
    results = [None] * 4

    def work(i):
        results[i] = measure(shot, OVERLOADS[i % 2], made=made)

    run_concurrently(work, 4)
    for i, result in enumerate(results):
        assert result == reference[i % 2]


# --- refusals ----------------------------------------------------------------------------------

@pytest.mark.parametrize("rows, cols", [(0, 4), (3, 0), (1, 1), (-3, -4)])
def test_counts_without_neighbours_are_refused(shots, rows, cols):
    result = measure(shots[(False, 0.0)], "image only", rows, cols)
    assert_refused(result, INVALID_ARGUMENT,
                   f"a grid of {rows} x {cols} circles has no neighbours to measure", rows, cols)


@pytest.mark.parametrize("spacing", [0.0, -100.0, math.nan, math.inf])
def test_a_spacing_that_is_no_length_is_refused(shots, spacing):
    result = measure(shots[(False, 0.0)], "with intrinsics", spacing=spacing)
    assert_refused(result, INVALID_ARGUMENT, "the spacing must be a positive number of mm")


@pytest.mark.parametrize("given", ["intrinsics", "distortion"])
def test_one_list_without_the_other_is_refused(shots, given):
    shot = shots[(False, 0.0)]
    image, cloud = views(shot)
    k = shot["k"] if given == "intrinsics" else []
    dist = shot["dist"] if given == "distortion" else []
    assert_refused(PyQOB.TestAccuracy(image, cloud, k, dist, 3, 4, PITCH), INVALID_ARGUMENT,
                   "give both the intrinsic parameters and the distortion, or neither")


@pytest.mark.parametrize("rows, cols, message", [
    (3, 5, "found 12 dots but no grid of 3 x 5 among them; the largest grid they form is 3 x 4"),
    (2, 2, "found 12 dots but no single grid of 2 x 2: they hold several (the largest grid they "
           "form is 3 x 4)"),
    (1, 4, "found 12 dots but no single grid of 1 x 4: they hold several (the largest grid they "
           "form is 3 x 4)"),
    (4, 4, "found 12 dots but no grid of 4 x 4 among them; the largest grid they form is 3 x 4"),
])
def test_a_grid_of_other_counts_is_not_found(shots, rows, cols, message):
    result = measure(shots[(False, 0.0)], "image only", rows, cols)
    assert_refused(result, NOT_FOUND, message, rows, cols)


def test_markers_alone_make_no_grid():
    board = grid_board(markers=[marker(1, -100.0, -60.0, 8.0), marker(3, 100.0, 60.0, 8.0)])
    del board["grid"]
    result = measure(shoot(board), "image only", spacing=PITCH)
    assert_refused(result, NOT_FOUND, "found 2 dots but no grid of 3 x 4 among them; the largest "
                                      "grid they form is 1 x 2")


def test_an_image_without_dots_has_no_grid():
    image = PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(64, 48))
    cloud = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(64, 48))
    assert_refused(PyQOB.TestAccuracy(image, cloud, 3, 4, PITCH), NOT_FOUND,
                   "found 0 dots but no grid of 3 x 4 among them")


def test_a_grid_partly_out_of_view_is_not_found():
    shot = shoot(grid_board(center=(150.0, 0.0, 550.0)))
    result = measure(shot, "image only")
    assert result[0] == NOT_FOUND
    assert PyQOB.GetLastErrorMessage().startswith(f"{OPERATION}: found ")


@pytest.mark.parametrize("dead", ["image", "point map"])
def test_dead_handles_are_refused(shots, dead):
    image, cloud = views(shots[(False, 0.0)])
    if dead == "image":
        PyQOB.ImageDestroy(image)
    else:
        PyQOB.PointMapDestroy(cloud)
    assert_refused(PyQOB.TestAccuracy(image, cloud, 3, 4, PITCH), INVALID_HANDLE,
                   f"the handle names no live {dead}")


def test_an_image_and_point_map_of_different_sizes_are_refused(shots):
    shot = shots[(False, 0.0)]
    made = views(shot, shot["points"][:-1])
    assert_refused(measure(shot, "image only", made=made), INVALID_ARGUMENT,
                   "the image is 640 x 512 pixels but the point map 640 x 511; they must match")


@pytest.mark.parametrize("overload", OVERLOADS)
def test_dots_without_points_are_refused(shots, overload):
    shot = shots[(False, 0.0)]
    made = views(shot, np.full(shot["points"].shape, np.nan))
    assert_refused(measure(shot, overload, made=made), NOT_FOUND,
                   "dot 0, 0 has 0 valid points in the point map; at least 12 are needed")


# --- the example -------------------------------------------------------------------------------

EXAMPLE = EXAMPLES / "check_accuracy.py"


@pytest.mark.parametrize("scale_error, status, verdict", [(0.0, 0, "PASS"), (SCALE_ERROR, 1, "FAIL")])
def test_the_monthly_check_tells_a_sound_device_from_a_faulty_one(scale_error, status, verdict):
    run = subprocess.run([sys.executable, str(EXAMPLE), "--resolution", "640x512",
                          "--scale-error", str(scale_error)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == status, run.stderr
    lines = run.stdout.splitlines()
    assert lines[-1] == verdict
    assert len([line for line in lines if line.startswith("  dot ")]) == 12
    mean = float(re.search(r"mean error of the neighbours' distances: ([-+.\d]+) mm", run.stdout)[1])
    assert mean == pytest.approx(PITCH * scale_error, abs=BOUNDS[True]["mean"])


def test_the_monthly_check_says_when_it_could_not_be_made():
    run = subprocess.run([sys.executable, str(EXAMPLE), "--serial", "NO-SUCH-DEVICE"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 2
    assert run.stderr.startswith("X1.Create('NO-SUCH-DEVICE') failed: -2 ")
