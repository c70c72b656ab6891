"""Calibration boards in the emulator's scenes: their configuration, their print as the X1 images
it (markers found at the image of their true centres, anti-aliased edges, the back unprinted), their
points on the board's plane, and the board frame of the CaliBoard custom transform."""

import copy
import json

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support import meshes
from support.boards import BoardFrame, backdrop, rotation
from support.cameras import CameraModel, capture, open_x1, open_x2
from support.paths import EXAMPLES

VGA = {"width": 640, "height": 512}
BAD_FORMAT = -9
CODES = [1, 3, 5, 7, 9, 11, 13, 15, 19, 21, 23, 25]
SPOTS = [(x, y) for x in (-85, 85) for y in (-60, -20, 20, 60)] + \
        [(x, y) for x in (-30, 30) for y in (-75, 75)]
POSE = {"rotation": [0.02, -0.03, 0.01], "translation": [5.0, -3.0, -10.0]}


def board(center=(5.0, -8.0, 450.0), rot=(0.2, -0.25, 0.1), **extra):
    value = {"type": "board", "center": list(center), "rotation": list(rot), "size": [220, 190],
             "markers": [{"code": c, "x": x, "y": y, "r0": 5} for c, (x, y) in zip(CODES, SPOTS)],
             "grid": {"rows": 7, "cols": 7, "spacing": 18, "radius": 4}}
    value.update(extra)
    return value


def scene(*objects, noise=False):
    return {"seed": 3, "noise": noise, "objects": list(objects)}


def detect(camera):
    return PyQOB.DetectCodedCircleMarker(camera.GetImage(), PyQOB.CodedCircleMarkerType())


# Configuration.

def configure_refused(objects):
    device = {"model": "X1", "serial": "B-1", "scene": {"objects": objects}}
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure([device])
    assert refused.value.code == BAD_FORMAT
    return str(refused.value)


def with_marker(**fields):
    marker = {"code": 1, "x": 0, "y": 0, "r0": 5}
    marker.update(fields)
    return {"type": "board", "center": [0, 0, 450], "size": [100, 80], "markers": [marker]}


@pytest.mark.parametrize("value", [
    {"type": "board", "center": [0, 0, 450], "size": [100, 80]},
    board(),
    board(marker_type={"N": 8}, markers=[{"code": 1, "x": 0, "y": 80, "r0": 2.5}]),
    board(marker_type={"N": 16, "r1_to_r0_ratio": 1.5, "r2_to_r0_ratio": 2.25},
          markers=[{"code": 2 ** 15 - 1, "x": -90, "y": 0, "r0": 4}]),
    board(grid={"rows": 1, "cols": 1, "spacing": 1, "radius": 0.4}, markers=[]),
])
def test_good_boards_are_accepted(value):
    qob_emulator.configure([{"model": "X1", "serial": "B-1", "scene": {"objects": [value]}}])


@pytest.mark.parametrize("value, field, reason", [
    ({"type": "board", "center": [0, 0, 450]}, "size", "is required"),
    (board(size=[100]), "size", "must be a list of 2 numbers (width, height)"),
    (board(size=[0, 80]), "size", "must be above 0"),
    (board(albedo=0.5), "albedo", "unknown field for a board (known: type, center, rotation, "
                                  "size, markers, grid, marker_type, name)"),
    (with_marker(code=3 * 4), "markers[0].code", "code 12 is not a valid code for N = 12"),
    (with_marker(code=0), "markers[0].code", "code 0 is not a valid code for N = 12"),
    (with_marker(code=4095), "markers[0].code", "code 4095 is not a valid code for N = 12"),
    (with_marker(code=273), "markers[0].code", "code 273 is not a valid code for N = 12"),
    (with_marker(code=-1), "markers[0].code", "code -1 is not a valid code for N = 12"),
    (with_marker(code=1.0), "markers[0].code", "must be an integer"),
    (with_marker(r0=0), "markers[0].r0", "must be above 0"),
    (with_marker(x=40), "markers[0]", "the marker (out to its ring's radius 15 mm) does not lie "
                                      "inside the board"),
    (with_marker(colour=1), "markers[0].colour", "unknown field (known: code, x, y, r0)"),
    ({"type": "board", "center": [0, 0, 450], "size": [100, 80], "markers": [{"code": 1}]},
     "markers[0].x", "is required"),
    (board(markers=[{"code": 1, "x": 0, "y": 80, "r0": 3}, {"code": 3, "x": 10, "y": 80, "r0": 3}],
           grid={"rows": 1, "cols": 1, "spacing": 1, "radius": 0.4}),
     "markers[1]", "overlaps markers[0]"),
    (board(markers=[{"code": 1, "x": 0, "y": 0, "r0": 3}]), "markers[0]", "overlaps a dot of the grid"),
    (board(marker_type={"N": 3}), "marker_type.N", "3 is outside 4 to 24"),
    (board(marker_type={"r1_to_r0_ratio": 1.0}), "marker_type",
     "marker type r1_to_r0_ratio must be greater than 1"),
    (board(marker_type={"r2_to_r0_ratio": 1.5}), "marker_type",
     "marker type r2_to_r0_ratio must be greater than r1_to_r0_ratio"),
    (board(marker_type={"n": 12}), "marker_type.n",
     "unknown field (known: N, r1_to_r0_ratio, r2_to_r0_ratio)"),
    (dict(with_marker(code=256), marker_type={"N": 8}), "markers[0].code",
     "code 256 is not a valid code for N = 8"),
    (board(grid={"rows": 0, "cols": 7, "spacing": 18, "radius": 4}), "grid.rows",
     "0 is outside 1 to 1000"),
    (board(grid={"rows": 7, "cols": 7, "spacing": 8, "radius": 4}), "grid.spacing",
     "must be more than twice the radius, or the dots would touch"),
    (board(grid={"rows": 7, "cols": 7, "spacing": 18, "radius": -1}), "grid.radius",
     "must be above 0"),
    (board(grid={"rows": 7, "cols": 7, "spacing": 18}), "grid.radius", "is required"),
    (board(grid={"rows": 7, "cols": 13, "spacing": 18, "radius": 4}, markers=[]), "grid",
     "the grid (224 x 116 mm) does not fit on the board"),
])
def test_bad_boards_are_refused_naming_object_and_field(value, field, reason):
    message = configure_refused([backdrop(), value])
    assert message == (f"qobemu_configure: device 0: field 'scene': object 1: field '{field}': "
                       f"{reason}")


def test_the_first_marker_with_an_invalid_code_is_named():
    value = board()
    value["markers"][8]["code"] = 4096
    value["markers"][10]["code"] = 0
    assert "field 'markers[8].code': code 4096 is not" in configure_refused([value])


# Captures of a board.

@pytest.fixture(scope="module", params=[False, True], ids=["quiet", "noisy"])
def board_capture(request):
    """A tilted board in front of a plane, seen by a posed X1 (640 x 512): what the test needs
    of its 3-D capture, its 2-D capture and their markers."""
    value = board()
    qob_emulator.reset()
    with open_x1(scene(value, backdrop(), noise=request.param), resolution=VGA,
                 pose=POSE) as camera:
        points = capture(camera)
        found_3d = detect(camera)
        image_3d = np.array(camera.GetImage())
        assert camera.Capture2D(), PyQOB.GetLastErrorMessage()
        found_2d = detect(camera)
        model = CameraModel(camera)
    qob_emulator.reset()
    return {"noise": request.param, "board": value, "frame": BoardFrame(value, POSE),
            "points": points, "image": image_3d, "found": {"3-D": found_3d, "2-D": found_2d},
            "model": model}


@pytest.mark.parametrize("which", ["3-D", "2-D"])
def test_every_marker_is_found_at_the_image_of_its_true_centre(board_capture, which):
    frame, model = board_capture["frame"], board_capture["model"]
    truth = {m["code"]: model.project(frame.to_camera([m["x"], m["y"], 0.0]))
             for m in board_capture["board"]["markers"]}
    found = board_capture["found"][which]
    assert sorted(m.code for m in found) == sorted(CODES)
    errors = np.array([[m.x, m.y] - truth[m.code] for m in found])
    # Without noise only the detector's own error is left; noise adds about 0.02 px.
    limit = 0.1 if board_capture["noise"] else 0.05
    assert np.abs(errors).max() < limit, errors


def test_board_points_lie_on_its_plane(board_capture):
    points, frame = board_capture["points"], board_capture["frame"]
    valid = np.isfinite(points).all(axis=2)
    local = frame.to_board(points[valid])
    inside = (np.abs(local[:, 0]) < 109) & (np.abs(local[:, 1]) < 89)
    assert inside.sum() > 15000
    if not board_capture["noise"]:
        assert np.abs(local[inside, 2]).max() < 1e-3  # within 1 um
    else:
        assert 1e-4 < np.abs(local[inside, 2]).std() < 1.0


def test_dark_print_measures_noisier_than_white():
    # The fringe signal is the pixel's reflectance times the light: black print returns 18 times
    # less of it than white (and fails the default contrast threshold, so it is lowered here).
    value = board()
    with open_x1(scene(value, backdrop(), noise=True), resolution=VGA) as camera:
        points = capture(camera, light_contrast_threshold=0)
    frame = BoardFrame(value)
    valid = np.isfinite(points).all(axis=2)
    local = np.full(points.shape, np.nan)
    local[valid] = frame.to_board(points[valid])
    on_board = valid & (np.abs(local[..., 2]) < 5)
    # Inside the grid's square only the dots are white.
    dots = np.arange(-54.0, 55.0, 18.0)
    off_x = np.abs(local[..., 0, None] - dots).min(axis=-1)
    off_y = np.abs(local[..., 1, None] - dots).min(axis=-1)
    in_grid = on_board & (np.abs(local[..., 0]) < 60) & (np.abs(local[..., 1]) < 60)
    white = in_grid & (np.hypot(off_x, off_y) < 3)
    black = in_grid & (np.hypot(off_x, off_y) > 5.5)
    assert white.sum() > 1000 and black.sum() > 1000
    assert local[black][:, 2].std() > 3 * local[white][:, 2].std()


def test_printed_edges_take_grey_values_in_proportion_to_coverage():
    # A fronto-parallel board without noise and with gamma 1: a grid dot's pixels, scaled between
    # the black and white print, add up to the dot's area in pixels.
    value = board(center=(0, 0, 450), rot=(0, 0, 0), markers=[])
    with open_x1(scene(value, backdrop()), resolution=VGA) as camera:
        assert camera.Capture2D(), PyQOB.GetLastErrorMessage()
        image = np.array(camera.GetImage()).astype(float).mean(axis=2)
        model = CameraModel(camera)
    frame = BoardFrame(value)
    centre = model.project(frame.to_camera([0.0, 0.0, 0.0]))
    edge = model.project(frame.to_camera([4.0, 0.0, 0.0]))
    radius_px = edge[0] - centre[0]
    u, v = np.round(centre).astype(int)
    half = int(radius_px) + 3
    patch = image[v - half:v + half + 1, u - half:u + half + 1]
    black = np.median(image[v - half - 6:v - half - 2, u - 2:u + 3])
    white = image[v, u]
    coverage = (patch - black) / (white - black)
    grey = (coverage > 0.05) & (coverage < 0.95)
    assert grey.sum() >= 2 * np.pi * radius_px * 0.8  # a ring of partly covered pixels
    assert len(np.unique(patch[grey])) > 10
    # Gamma makes the grey levels nonlinear in coverage, so the area only holds roughly.
    area = coverage.clip(0, 1).sum()
    assert area == pytest.approx(np.pi * radius_px ** 2, rel=0.1)


def test_the_back_of_a_board_is_unprinted():
    back = board(center=(0, 0, 450), rot=(0, np.pi, 0))
    with open_x1(scene(back, backdrop()), resolution=VGA) as camera:
        assert camera.Capture2D(), PyQOB.GetLastErrorMessage()
        image = np.array(camera.GetImage())
        assert detect(camera) == []
    centre = image[200:312, 260:380]
    assert centre.max() - centre.min() <= 2


def test_custom_transform_relative_to_the_board_gives_points_in_its_frame():
    value = board()
    matrix = np.eye(4)
    matrix[:3, 3] = [1.0, 2.0, 3.0]
    with open_x1(scene(value, backdrop()), resolution=VGA, pose=POSE) as camera:
        in_camera = capture(camera)
        transform = PyQOB.X1_CustomTransformOptions()
        transform.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
        transform.SetTransform(matrix)
        assert camera.SetCustomTransformation(transform), PyQOB.GetLastErrorMessage()
        in_board = capture(camera)
    valid = np.isfinite(in_camera).all(axis=2)
    assert np.array_equal(valid, np.isfinite(in_board).all(axis=2))
    expected = BoardFrame(value, POSE).to_board(in_camera[valid]) + [1.0, 2.0, 3.0]
    np.testing.assert_allclose(in_board[valid], expected, atol=1e-5)
    on_board = (np.abs(expected[:, 0] - 1) < 109) & (np.abs(expected[:, 1] - 2) < 89) & \
               (np.abs(expected[:, 2] - 3) < 1e-3)
    assert on_board.sum() > 15000


def test_the_example_board_shows_all_its_markers():
    devices = json.loads((EXAMPLES / "boards.json").read_text())
    device = copy.deepcopy(devices[0])
    value = device["scene"]["objects"][0]
    assert value["type"] == "board" and len(value["markers"]) == 12
    assert (value["grid"]["rows"], value["grid"]["cols"]) == (7, 7)
    device["time_scale"] = 0
    qob_emulator.configure([device])
    assert PyQOB.SystemInit()
    camera = PyQOB.X1.Create(PyQOB.SystemFindDevice(device["serial"]))
    try:
        assert camera.Open(), PyQOB.GetLastErrorMessage()
        assert camera.Capture2D(), PyQOB.GetLastErrorMessage()
        found = detect(camera)
    finally:
        PyQOB.X1.Destroy(camera)
        PyQOB.SystemShutdown()
    assert sorted(m.code for m in found) == sorted(m["code"] for m in value["markers"])


def test_an_x2_sees_the_board_in_both_its_images():
    value = board(center=(10.0, -16.0, 900.0), size=[440, 380],
                  markers=[{"code": c, "x": 2 * x, "y": 2 * y, "r0": 10} for c, (x, y) in
                           zip(CODES, SPOTS)],
                  grid={"rows": 7, "cols": 7, "spacing": 36, "radius": 8})
    frame = BoardFrame(value)
    centres = frame.to_camera([[m["x"], m["y"], 0.0] for m in value["markers"]])
    with open_x2(scene(value, backdrop(1150)), resolution=VGA) as camera:
        assert camera.Capture(PyQOB.X2_CaptureOptions()), PyQOB.GetLastErrorMessage()
        for cid in (PyQOB.CameraID_Left, PyQOB.CameraID_Right):
            ok, k, dist = camera.GetIntrinsicParameters(cid)
            assert ok
            ok, extrinsic = camera.GetExtrinsicMatrix(cid)
            assert ok
            extrinsic = np.array(extrinsic, float).reshape(4, 4)
            lens = CameraModel.__new__(CameraModel)
            lens.k, lens.dist = np.array(k, float).reshape(3, 3), np.array(dist, float)
            truth = lens.project(centres @ extrinsic[:3, :3].T + extrinsic[:3, 3])
            found = PyQOB.DetectCodedCircleMarker(camera.GetImage(cid), PyQOB.CodedCircleMarkerType())
            assert sorted(m.code for m in found) == sorted(CODES), cid
            for m in found:
                error = np.array([m.x, m.y]) - truth[CODES.index(m.code)]
                assert np.abs(error).max() < 0.05, (cid, m.code, error)


def test_markers_are_still_found_with_a_mesh_part_beside_the_board(tmp_path):
    part = meshes.write_stl(str(tmp_path / "part.stl"), *meshes.icosphere(15, 2))
    mesh = {"type": "mesh", "file": part, "translation": [-150, 20, 420], "name": "part"}
    with open_x1(scene(board(), backdrop(), mesh), resolution=VGA, pose=POSE) as camera:
        capture(camera)
        found_3d = detect(camera)
        truth = qob_emulator.ground_truth("QX1TEST0001")
        assert camera.Capture2D(), PyQOB.GetLastErrorMessage()
        found_2d = detect(camera)
    assert (truth.object_index == 2).sum() > 200  # the part is in view
    for found in (found_3d, found_2d):
        assert sorted(m.code for m in found) == sorted(CODES)
