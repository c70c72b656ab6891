"""The external camera tools in the emulator: GetExternalCameraExtrinsicMatrix (the pose of a 2-D
camera next to the 3-D device, from three board views) and GetExternalCameraPointMap (the 3-D
device's points resampled onto the external camera's pixels).

The external camera is the camera of a second emulated X1 placed with `pose` in the 3-D device's
scene: its 2-D image, made grey, is the external view (the "mask"), its GetIntrinsicParameters
are K and dist, and its own point map is the reference for the resampled one. With
p_scene = R1 p1 + t1 = R2 p2 + t2 the extrinsic sought is p2 = R2^T (R1 p1 + t1 - t2).
"""

import importlib.util
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import ImageTypeEnum, PointMapTypeEnum, Size
from support import marker_drawing as md
from support.boards import rotation
from support.cameras import CameraModel, error, open_cameras, x1_device
from support.paths import EXAMPLES
from support.threads import run_concurrently

EXTRINSIC = "GetExternalCameraExtrinsicMatrix"
POINT_MAP = "GetExternalCameraPointMap"
INVALID_ARGUMENT, INVALID_HANDLE, NOT_FOUND = -1, -2, -4
EXAMPLE = EXAMPLES / "calibrate_external_camera.py"

# Goals on noise-free views with a grey external view.
MAX_ANGLE_DEG = 0.01
MAX_SHIFT_MM = 0.1
MAX_RMS_PX = 0.1

# The external camera's grid is coarser than the 3-D device's, so that the device's points cover
# every pixel of the surfaces both see.
SCANNER = {"width": 400, "height": 320}
EXTERNAL = {"width": 320, "height": 240}
SCANNER_POSE = {"rotation": [0.01, -0.02, 0.005], "translation": [-15.0, 5.0, 0.0]}
EXTERNAL_POSE = {"rotation": [0.03, -0.15, -0.02], "translation": [60.0, -8.0, 10.0]}

CODES = [1, 3, 5, 7, 9, 11, 13, 15, 19, 21, 23, 25]
SPOTS = [(x, y) for y in (-45, 0, 45) for x in (-75, -25, 25, 75)]  # 3 rows of 4 markers
# Three depths and tilts: boards at one depth leave a turn of the camera and a shift of it
# nearly indistinguishable.
BOARD_POSES = [([0.0, 0.0, 320.0], [0.3, -0.25, 0.05]),
               ([10.0, -5.0, 400.0], [-0.25, 0.35, -0.1]),
               ([-5.0, 8.0, 480.0], [0.15, 0.2, 0.4])]


def true_extrinsic():
    r1, t1 = rotation(SCANNER_POSE["rotation"]), np.array(SCANNER_POSE["translation"])
    r2, t2 = rotation(EXTERNAL_POSE["rotation"]), np.array(EXTERNAL_POSE["translation"])
    out = np.eye(4)
    out[:3, :3] = r2.T @ r1
    out[:3, 3] = r2.T @ (t1 - t2)
    return out


def board(pose, spots=None):
    """A board of coded markers (no circle grid); spots maps codes to other places."""
    spots = spots or {}
    markers = [{"code": c, "x": spots.get(c, s)[0], "y": spots.get(c, s)[1], "r0": 5.5}
               for c, s in zip(CODES, SPOTS)]
    center, rot = pose
    return {"type": "board", "center": center, "rotation": rot, "size": [200, 150],
            "markers": markers}


def scene(board_value):
    backdrop = {"type": "plane", "point": [0, 0, 600], "normal": [0, 0, -1]}
    return {"seed": 1, "noise": False, "objects": [board_value, backdrop]}


def grey(rgb):
    return np.round(rgb.astype(float) @ [0.299, 0.587, 0.114]).astype(np.uint8)


def capture_view(scanner_board, external_board=None):
    """One board view: the 3-D device's image and point map, the external camera's grey 2-D
    image, its own point map and normals (all NumPy copies) and its camera model. The external
    device may see a board of its own (a marker moved, for wrong pairs)."""
    scanner = x1_device("QX1-SCAN", scene=scene(scanner_board), resolution=SCANNER,
                        pose=SCANNER_POSE)
    external = x1_device("QX1-EXT", scene=scene(external_board or scanner_board),
                         resolution=EXTERNAL, pose=EXTERNAL_POSE)
    options = PyQOB.X1_CaptureOptions()
    options.calc_normal = True
    with open_cameras(scanner, external) as (three_d, two_d):
        assert three_d.Capture(options), PyQOB.GetLastErrorMessage()
        image = three_d.GetImage()
        view = {"image": np.array(image), "image_type": image.GetType(),
                "points": np.array(three_d.GetPointMap())}
        assert two_d.Capture2D(), PyQOB.GetLastErrorMessage()
        view["external"] = grey(np.array(two_d.GetImage()))
        assert two_d.Capture(options), PyQOB.GetLastErrorMessage()
        view["own"] = np.array(two_d.GetPointMap())
        view["own_normals"] = np.array(two_d.GetPointMap().GetNormalDataPtr())
        view["model"] = CameraModel(two_d)
    return view


@pytest.fixture(scope="module")
def views():
    qob_emulator.reset()
    captured = [capture_view(board(pose)) for pose in BOARD_POSES]
    qob_emulator.reset()
    return captured


def image_of(view):
    array = view["image"]
    image = PyQOB.ImageCreate(view["image_type"], Size(array.shape[1], array.shape[0]))
    np.asarray(image)[...] = array.reshape(np.asarray(image).shape)
    return image


def point_map_of(points, normals=None):
    kind = PointMapTypeEnum.PointsOnly if normals is None else PointMapTypeEnum.PointsNormals
    point_map = PyQOB.PointMapCreate(kind, Size(points.shape[1], points.shape[0]))
    np.asarray(point_map)[...] = points
    if normals is not None:
        np.asarray(point_map.GetNormalDataPtr())[...] = normals
    return point_map


def camera_lists(model):
    return [float(v) for v in model.k.ravel()], [float(v) for v in model.dist]


def view_arguments(views, masks=None, points=None):
    """The nine view arguments, with images and point maps made anew from the arrays."""
    masks = masks if masks is not None else [v["external"] for v in views]
    points = points if points is not None else [v["points"] for v in views]
    args = []
    for view, mask, view_points in zip(views, masks, points):
        args += [image_of(view), point_map_of(view_points), mask]
    return args


def calibrate(views, masks=None, size=(EXTERNAL["width"], EXTERNAL["height"]), lists=None):
    """GetExternalCameraExtrinsicMatrix over three views."""
    k, dist = lists if lists is not None else camera_lists(views[0]["model"])
    return PyQOB.GetExternalCameraExtrinsicMatrix(*view_arguments(views, masks), *size, k, dist)


def pose_errors(result):
    found, truth = np.array(result[1]).reshape(4, 4), true_extrinsic()
    turn = found[:3, :3] @ truth[:3, :3].T
    # The angle from the turn's skew part: acos of its trace loses small angles to rounding.
    axis = np.array([turn[2, 1] - turn[1, 2], turn[0, 2] - turn[2, 0], turn[1, 0] - turn[0, 1]])
    angle = math.degrees(math.atan2(np.linalg.norm(axis) / 2, (np.trace(turn) - 1) / 2))
    return angle, float(np.linalg.norm(found[:3, 3] - truth[:3, 3]))


def assert_refused(result, code, message):
    assert result == (False, [0.0] * 16, 0.0)
    assert error() == (code, f"{EXTRINSIC}: {message}")


# --- the extrinsic --------------------------------------------------------------------------------


def test_noise_free_views_give_the_pose_within_the_goal(views):
    result = calibrate(views)
    assert result[0], PyQOB.GetLastErrorMessage()
    assert error() == (0, "")
    angle, shift = pose_errors(result)
    assert angle <= MAX_ANGLE_DEG and shift <= MAX_SHIFT_MM, (angle, shift)
    assert 0 < result[2] <= MAX_RMS_PX
    found = np.array(result[1]).reshape(4, 4)
    np.testing.assert_array_equal(found[3], [0, 0, 0, 1])
    np.testing.assert_allclose(found[:3, :3] @ found[:3, :3].T, np.eye(3), atol=1e-6)


def test_the_rms_is_that_of_the_pairs_under_the_pose(views):
    """The scalar is the RMS distance (pixels) between where the external camera sees each marker
    and where the extrinsic and its lens put the marker's 3-D centre."""
    result = calibrate(views)
    found = np.array(result[1]).reshape(4, 4)
    residuals = []
    r1, t1 = rotation(SCANNER_POSE["rotation"]), np.array(SCANNER_POSE["translation"])
    for view, (center, rot) in zip(views, BOARD_POSES):
        seen = detect(view["external"])
        for code, (x, y) in zip(CODES, SPOTS):
            in_scene = rotation(rot) @ [x, y, 0.0] + center
            in_scanner = r1.T @ (in_scene - t1)
            pixel = view["model"].project(found[:3, :3] @ in_scanner + found[:3, 3])
            residuals.append(np.subtract(seen[code], pixel))
    # The true centres stand for the located ones, which differ by a few micrometres: measured
    # 0.0255 px reported against 0.0241 px from the true centres.
    rms = math.sqrt(np.mean(np.sum(np.square(residuals), axis=1)))
    assert result[2] == pytest.approx(rms, rel=0.15)


def test_the_order_of_the_views_does_not_matter(views):
    forward = calibrate(views)
    backward = calibrate(views[::-1])
    assert forward[0] and backward[0]
    np.testing.assert_allclose(backward[1], forward[1], atol=1e-4)
    assert backward[2] == pytest.approx(forward[2], rel=1e-6)


def binary(mask, scale=255, dtype=np.uint8):
    """A binary mask of the print: the grey view cut midway between the board and the print."""
    cut = (np.percentile(mask, 5) + np.percentile(mask, 99.5)) / 2
    return ((mask > cut) * scale).astype(dtype)


@pytest.mark.parametrize("form", ["0/255", "0/1", "bool"])
def test_binary_masks_of_the_print_serve(views, form):
    """Edges on pixel boundaries place the markers less well than grey edges: a binary mask's
    goal is ten times the grey view's in angle and shift, the RMS within 0.25 pixels."""
    scale, dtype = {"0/255": (255, np.uint8), "0/1": (1, np.uint8), "bool": (1, bool)}[form]
    result = calibrate(views, masks=[binary(v["external"], scale, dtype) for v in views])
    assert result[0], PyQOB.GetLastErrorMessage()
    angle, shift = pose_errors(result)
    assert angle <= 10 * MAX_ANGLE_DEG and shift <= 10 * MAX_SHIFT_MM, (angle, shift)
    assert 0 < result[2] <= 0.25
    if form != "0/255":  # 0 and 1 are read as 0 and 255: the same masks, the same result
        assert result == calibrate(views, masks=[binary(v["external"]) for v in views])


def detect(mask):
    image = PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(mask.shape[1], mask.shape[0]))
    np.asarray(image)[...] = mask
    return {m.code: np.array([m.x, m.y])
            for m in PyQOB.DetectCodedCircleMarker(image, PyQOB.CodedCircleMarkerType())}


@pytest.mark.parametrize("index", range(3))
def test_the_detector_reads_a_binary_mask_of_the_print(views, index):
    """Its edges lie on pixel boundaries, rougher than any grey edge: fewer markers pass the
    detector's checks (measured: 11, 7 and 12 of 12 in these views), near where the grey view
    puts them (measured: within 0.27 pixels)."""
    from_grey = detect(views[index]["external"])
    from_mask = detect(binary(views[index]["external"]))
    assert len(from_grey) == 12 and len(from_mask) >= 6
    for code, centre in from_mask.items():
        assert np.linalg.norm(centre - from_grey[code]) < 0.35


@pytest.fixture(scope="module")
def wrong_pairs():
    """The second view again, with the external camera seeing a board on which one marker has
    moved (one wrong pair) or two have swapped places (two wrong pairs)."""
    qob_emulator.reset()
    moved = {CODES[5]: (SPOTS[5][0] + 12.0, SPOTS[5][1] - 8.0)}
    swapped = {CODES[2]: SPOTS[9], CODES[9]: SPOTS[2]}
    out = {name: capture_view(board(BOARD_POSES[1]), board(BOARD_POSES[1], spots))
           for name, spots in (("moved", moved), ("swapped", swapped))}
    qob_emulator.reset()
    return out


@pytest.mark.parametrize("case", ["moved", "swapped"])
def test_wrongly_paired_markers_are_left_out(views, wrong_pairs, case):
    result = calibrate([views[0], wrong_pairs[case], views[2]])
    assert result[0], PyQOB.GetLastErrorMessage()
    angle, shift = pose_errors(result)
    assert angle <= MAX_ANGLE_DEG and shift <= MAX_SHIFT_MM, (angle, shift)
    # Kept, a wrong pair (10 mm or more off) would leave several pixels of RMS.
    assert result[2] <= MAX_RMS_PX


def keep_markers(view, counts):
    """The external view blacked out but for the first `count` markers (by code) of each row."""
    mask = view["external"].copy()
    found = detect(mask)
    kept = [CODES[4 * row + i] for row, count in enumerate(counts) for i in range(count)]
    pitch = min(np.linalg.norm(found[a] - found[b]) for a in found for b in found if a != b)
    v, u = np.mgrid[0:mask.shape[0], 0:mask.shape[1]]
    keep = np.zeros(mask.shape, bool)
    for code in kept:
        keep |= np.hypot(u - found[code][0], v - found[code][1]) < 0.45 * pitch
    mask[~keep] = 0
    return mask


@pytest.mark.parametrize("counts, code, message", [
    ([(3, 0, 0)] * 3, NOT_FOUND, "the external camera sees 3, 3 and 3 of the markers located in "
                                 "3-D in the three views; at least one view needs 4"),
    ([(4, 0, 0), (1, 0, 0), (0, 0, 0)], NOT_FOUND,
     "the three views pair 5 markers with the external camera; at least 6 are needed"),
    ([(0, 4, 0)] * 3, INVALID_ARGUMENT,
     "no view's markers fix the external camera's pose (each view's lie on one line or out of "
     "its view)"),
])
def test_too_few_or_degenerate_pairs_are_refused(views, counts, code, message):
    masks = [keep_markers(view, count) for view, count in zip(views, counts)]
    assert_refused(calibrate(views, masks=masks), code, message)


def test_markers_on_one_line_in_space_are_refused(views):
    """The same row of the same view three times: twelve pairs, four places on one line."""
    same = [views[0]] * 3
    masks = [keep_markers(views[0], (0, 4, 0))] * 3
    assert_refused(calibrate(same, masks=masks), INVALID_ARGUMENT,
                   "the 12 paired markers lie on one line, which leaves the rotation about it "
                   "undetermined")


def test_an_image_and_point_map_of_different_sizes_are_refused(views):
    points = [v["points"][:-1] if i == 1 else v["points"] for i, v in enumerate(views)]
    args = view_arguments(views, points=points)
    k, dist = camera_lists(views[0]["model"])
    result = PyQOB.GetExternalCameraExtrinsicMatrix(*args, EXTERNAL["width"], EXTERNAL["height"],
                                                    k, dist)
    assert_refused(result, INVALID_ARGUMENT, "the second image is 400 x 320 pixels but its point "
                                             "map 400 x 319; they must match")


@pytest.mark.parametrize("change, code, message", [
    ({"k": []}, INVALID_ARGUMENT, "no intrinsic parameters given"),
    ({"dist": []}, INVALID_ARGUMENT, "no distortion given"),
    ({"k": [0.0] * 9}, INVALID_ARGUMENT,
     "the focal lengths (intrinsic values 0 and 4) must be positive"),
    ({"dist": [float("nan")] * 5}, INVALID_ARGUMENT,
     "the intrinsic parameters and the distortion must be finite"),
    ({"size": (0, 240)}, INVALID_ARGUMENT,
     "size 0x240 is empty; width and height must be at least 1"),
])
def test_bad_camera_arguments_are_refused(views, change, code, message):
    k, dist = camera_lists(views[0]["model"])
    lists = (change.get("k", k), change.get("dist", dist))
    size = change.get("size", (EXTERNAL["width"], EXTERNAL["height"]))
    assert_refused(calibrate(views, size=size, lists=lists), code, message)


def test_a_destroyed_view_is_refused(views):
    args = view_arguments(views)
    PyQOB.PointMap.Destroy(args[4])
    k, dist = camera_lists(views[0]["model"])
    result = PyQOB.GetExternalCameraExtrinsicMatrix(*args, EXTERNAL["width"], EXTERNAL["height"],
                                                    k, dist)
    assert_refused(result, INVALID_HANDLE, "the handle names no live point map")


def test_concurrent_calls_on_shared_views_agree_exactly(views):
    args = view_arguments(views)
    k, dist = camera_lists(views[0]["model"])
    size = (EXTERNAL["width"], EXTERNAL["height"])
    results = [None] * 3

    def work(i):
        results[i] = PyQOB.GetExternalCameraExtrinsicMatrix(*args, *size, k, dist)

    run_concurrently(work, 3)
    assert results[0][0] and results[0] == results[1] == results[2]


# --- the resampled point map ------------------------------------------------------------------


def resample(point_map, model, extrinsic, size=(EXTERNAL["width"], EXTERNAL["height"])):
    k, dist = camera_lists(model)
    return PyQOB.GetExternalCameraPointMap(point_map, *size, k, dist,
                                           [float(v) for v in np.ravel(extrinsic)])


def depth_jump_near(points, jump_mm=5.0):
    """Pixels with a neighbour (3 x 3) more than jump_mm away in depth or invalid."""
    z = points[..., 2]
    padded = np.pad(z, 1, constant_values=np.nan)
    near = np.zeros(z.shape, bool)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            other = padded[1 + dy:1 + dy + z.shape[0], 1 + dx:1 + dx + z.shape[1]]
            near |= ~(np.abs(other - z) <= jump_mm)
    return near


@pytest.mark.parametrize("index", range(3))
def test_the_resampled_map_lies_on_the_surfaces_the_external_camera_sees(views, index):
    """Against the external device's own point map where both are valid. A resampled point is
    imaged within half a pixel of its pixel's centre in u and v (nearest pixel), so on the same
    surface it lies within sqrt(1/2) pixel footprints (z / f, stretched by 1 / cos of the view's
    incidence) of the own point: 0.75 allows for the lens' slightly larger footprint off the axis
    (measured: at most 0.70 in these views). Other pixels are either surfaces that the 3-D device
    did not see, behind which it saw farther ones, or at a silhouette, where a point of the
    nearer surface is rounded onto a pixel whose ray just passes it by."""
    view = views[index]
    model = view["model"]
    source = point_map_of(view["points"])
    resampled = resample(source, model, true_extrinsic())
    assert resampled.IsValid() and resampled is not source
    assert (resampled.GetSize().width, resampled.GetSize().height) == (320, 240)
    splat, own, normals = np.array(resampled), view["own"], view["own_normals"]
    both = np.isfinite(splat).all(axis=2) & np.isfinite(own).all(axis=2)
    assert both.sum() > 0.7 * np.isfinite(own).all(axis=2).sum()

    offset = splat[both] - own[both]
    rays = own[both] / np.linalg.norm(own[both], axis=1, keepdims=True)
    incidence = np.abs(np.sum(rays * normals[both], axis=1))
    footprint = own[both][:, 2] / model.k[0, 0] / incidence
    same = np.linalg.norm(offset, axis=1) <= 0.75 * footprint
    assert same.mean() > 0.99
    assert np.abs(np.sum(offset * normals[both], axis=1))[same].max() < 1e-3  # on the plane
    nearer = offset[:, 2] < 0
    assert not (~same & nearer & ~depth_jump_near(own)[both]).any()
    np.testing.assert_array_equal(view["points"], np.array(source))  # the source is untouched


def test_normals_are_turned_with_the_points(views):
    """The source's normals (here a field that varies with the point) go with their points and
    are turned by the extrinsic's rotation; pixels without a point have NaN normals."""
    view = views[0]
    centre = np.array([30.0, -20.0, 900.0])

    def field(points):
        return (points - centre) / np.linalg.norm(points - centre, axis=-1, keepdims=True)

    source = point_map_of(view["points"], field(view["points"]))
    extrinsic = true_extrinsic().astype(np.float32).astype(float)  # what the SDK receives
    resampled = resample(source, view["model"], extrinsic)
    points, turned = np.array(resampled), np.array(resampled.GetNormalDataPtr())
    valid = np.isfinite(points).all(axis=2)
    assert valid.sum() > 10000
    assert np.isnan(turned[~valid]).all()
    rotation_part, shift = extrinsic[:3, :3], extrinsic[:3, 3]
    back = (points[valid] - shift) @ np.linalg.inv(rotation_part).T
    np.testing.assert_allclose(turned[valid], field(back) @ rotation_part.T, atol=1e-9)


def test_a_points_only_map_gives_a_points_only_map(views):
    resampled = resample(point_map_of(views[0]["points"]), views[0]["model"], true_extrinsic())
    assert not resampled.GetNormalDataPtr().IsValid()


# A small hand-made case: K with f = 100 and the centre at (2, 1.5) on a 5 x 4 grid, no
# distortion, the extrinsic a quarter turn about z and 10 mm along it.
SMALL_K = [100.0, 0.0, 2.0, 0.0, 100.0, 1.5, 0.0, 0.0, 1.0]
QUARTER = np.array([[0.0, -1.0, 0.0, 0.0], [1.0, 0.0, 0.0, 0.0], [0.0, 0.0, 1.0, 10.0],
                    [0.0, 0.0, 0.0, 1.0]])


def source_point(u, v, z):
    """The source point that the small camera sees at (u, v) at depth z after QUARTER."""
    return source_of([(u - 2.0) / 100.0, (v - 1.5) / 100.0, 1.0], z)


def source_of(ray, z):
    """The source point at depth z on a ray (x / z, y / z, 1) of the small camera."""
    return np.linalg.solve(QUARTER[:3, :3], np.array(ray) * z - QUARTER[:3, 3])


def small_resample(points, dist=(0.0,) * 5):
    source = point_map_of(np.array(points, float).reshape(1, -1, 3))
    resampled = PyQOB.GetExternalCameraPointMap(source, 5, 4, SMALL_K, list(dist),
                                                list(QUARTER.ravel()))
    assert resampled.IsValid(), PyQOB.GetLastErrorMessage()
    return np.array(resampled)


@pytest.mark.parametrize("near_first", [True, False])
def test_the_nearest_point_wins_a_pixel_and_empty_pixels_are_nan(near_first):
    far, near = source_point(1.2, 0.9, 200.0), source_point(0.8, 1.3, 150.0)  # both round to (1, 1)
    points = [near, far] if near_first else [far, near]
    points += [
        source_point(3.4, 2.6, 180.0),       # rounds to (3, 3)
        [np.nan, np.nan, np.nan],            # invalid: skipped
        source_point(5.6, 1.0, 100.0),       # off the grid on the right
        source_point(-0.6, 1.0, 100.0),      # off the grid on the left
        source_of([0.0, 0.0, 1.0], -20.0),   # behind the camera, on its axis
        source_of([0.0, 0.0, 1.0], 0.0),     # in the camera's plane
    ]
    out = small_resample(points)
    expected = np.full((4, 5, 3), np.nan)
    expected[1, 1] = QUARTER[:3, :3] @ near + QUARTER[:3, 3]
    expected[3, 3] = QUARTER[:3, :3] @ points[2] + QUARTER[:3, 3]
    np.testing.assert_allclose(out, expected, rtol=0, atol=1e-9)


def test_points_beyond_the_lens_fold_are_not_folded_onto_the_image():
    """With k1 = -0.3 the image radius r (1 - 0.3 r^2) peaks at r = 1.05 and falls after it, to 0
    at r = 1.83: a point just short of that would be imaged near the axis, on the grid, though no
    ray of the lens reaches it."""
    dist = (-0.3, 0.0, 0.0, 0.0, 0.0)
    landing = np.array([0.011, 0.005])  # where the fold would put it: pixel (3.1, 2.0)
    rho = np.linalg.norm(landing)
    r = max(root.real for root in np.roots([0.3, 0.0, -1.0, rho]) if abs(root.imag) < 1e-12)
    assert 1.8 < r < 1.83
    beyond = source_of([*(landing * r / rho), 1.0], 100.0)
    near_axis = source_point(1.0, 1.0, 100.0)
    out = small_resample([beyond, near_axis], dist)
    valid = np.isfinite(out).all(axis=2)
    assert valid.sum() == 1 and valid[1, 1]


@pytest.mark.parametrize("change, code, message", [
    ({"extrinsic": np.diag([1.0, 1.0, -1.0, 1.0])}, INVALID_ARGUMENT,
     "the extrinsic matrix is not a rigid transform [R t; 0 0 0 1]"),
    ({"extrinsic": []}, INVALID_ARGUMENT, "no extrinsic matrix given"),
    ({"size": (5, 0)}, INVALID_ARGUMENT,
     "size 5x0 is empty; width and height must be at least 1"),
    ({"destroyed": True}, INVALID_HANDLE, "the handle names no live point map"),
])
def test_bad_point_map_arguments_are_refused(change, code, message):
    source = point_map_of(np.array([[[0.0, 0.0, 100.0]]]))
    if change.get("destroyed"):
        PyQOB.PointMap.Destroy(source)
    extrinsic = change.get("extrinsic", np.eye(4))
    resampled = PyQOB.GetExternalCameraPointMap(source, *change.get("size", (5, 4)), SMALL_K,
                                                [0.0] * 5, [float(v) for v in np.ravel(extrinsic)])
    assert not resampled.IsValid()
    assert error() == (code, f"{POINT_MAP}: {message}")


# --- the example ------------------------------------------------------------------------------


def test_the_example_calibrates_and_writes_the_external_point_map(tmp_path):
    env = dict(os.environ)
    env.pop("QOB_EMULATOR_CONFIG", None)
    run = subprocess.run([sys.executable, str(EXAMPLE), str(tmp_path / "out")], env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    lines = run.stdout.splitlines()
    start = lines.index("extrinsic (external camera <- 3-D device, mm):")
    found = np.array([[float(v) for v in line.split()] for line in lines[start + 1:start + 5]])
    rms = float(lines[start + 5].split(":")[1].split()[0])
    # The truth from the example's own configuration: the 3-D device has no pose.
    example_spec = importlib.util.spec_from_file_location("calibrate_external_camera", EXAMPLE)
    example = importlib.util.module_from_spec(example_spec)
    example_spec.loader.exec_module(example)
    pose = example.devices(example.BOARD_POSES[0])[1]["pose"]
    r2, t2 = rotation(pose["rotation"]), np.array(pose["translation"], float)
    np.testing.assert_allclose(found[:3, :3], r2.T, atol=1e-4)  # about 0.006 degrees
    np.testing.assert_allclose(found[:3, 3], -r2.T @ t2, atol=0.1)
    np.testing.assert_array_equal(found[3], [0, 0, 0, 1])
    assert 0 < rms <= MAX_RMS_PX  # a noisy scene, at 640 x 512 and 640 x 480
    path = tmp_path / "out" / "external_points.ply"
    assert f"wrote {path}" in lines
    loaded = PyQOB.PointMap.CreateFromFile(str(path), Size(640, 480), PyQOB.Millimeter)
    assert loaded.IsValid(), PyQOB.GetLastErrorMessage()
    valid = int(np.isfinite(np.asarray(loaded)[:, :, 2]).sum())
    assert f"external point map 640 x 480: {valid} pixels with a point" in lines
