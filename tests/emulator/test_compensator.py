"""Compensator_FixedMarkers in the emulator: fixed markers recorded once, found again in later
captures of a drifting X1, the motion between them estimated robustly and undone on point maps.

Ground truth comes from the device configuration: capture k sees the scene through the pose
followed by k drift motions, F_k = D^k o P, so a point p of capture k belongs at F_0^-1(F_k(p))
in the frame of capture 0, where the reference was recorded.
"""

import math

import numpy as np
import pytest

import PyQOB
from PyQOB import ImageTypeEnum, PointMapTypeEnum, Size
from support.cameras import capture, error, open_x1
from support.records import record_bytes
from support.threads import run_concurrently

INVALID_ARGUMENT, INVALID_HANDLE, NOT_FOUND, INVALID_STATE = -1, -2, -4, -6
INITIALIZE = "Compensator_FixedMarkers::Initialize"
UPDATE = "Compensator_FixedMarkers::Update"
APPLY = "Compensator_FixedMarkers::Apply"

# Goal on noise-free captures: where the markers are, compensated points agree with capture 0.
GOAL_MM = 0.02
# With the scene's noise on: white print at this distance carries about 0.03 mm of depth noise; a
# marker's centre averages the 81 points round it (in the plane about 0.2 of a point's noise,
# along the normal a ninth), so noise adds about 0.01 mm at a marker to the detector's part.
# Worst seen over 7 drifted captures: 0.012 mm.
NOISY_GOAL_MM = 0.05

DRIFT = {"rotation": [0.002, -0.003, 0.001], "translation": [0.4, -0.3, 0.6]}
POSE = {"rotation": [0.01, 0.02, -0.015], "translation": [3.0, -2.0, -5.0]}
CODES = [1, 3, 5, 7, 9, 11, 13, 15]
SPOTS = [(-70, -45), (-70, 0), (-70, 45), (70, -45), (70, 0), (70, 45), (0, -50), (0, 50)]


class Motion:
    """A rigid motion p -> R p + t (mm)."""

    def __init__(self, r=np.eye(3), t=np.zeros(3)):
        self.r, self.t = np.asarray(r, float), np.asarray(t, float)

    @classmethod
    def of(cls, value):
        """From a configuration's {"rotation": vector, "translation": ...}."""
        vector = np.asarray(value["rotation"], float)
        angle = np.linalg.norm(vector)
        x, y, z = vector / angle if angle else (0.0, 0.0, 0.0)
        k = np.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
        return cls(np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * k @ k,
                   value["translation"])

    def config(self):
        """As a configuration's rotation vector and translation."""
        angle = math.acos(min(1.0, max(-1.0, (np.trace(self.r) - 1) / 2)))
        axis = np.array([self.r[2, 1] - self.r[1, 2], self.r[0, 2] - self.r[2, 0],
                         self.r[1, 0] - self.r[0, 1]])
        vector = axis * (angle / (2 * math.sin(angle))) if angle else np.zeros(3)
        return {"rotation": vector.tolist(), "translation": self.t.tolist()}

    def __call__(self, points):
        return np.asarray(points, float) @ self.r.T + self.t

    def then(self, other):
        return Motion(other.r @ self.r, other.r @ self.t + other.t)

    def inverse(self):
        return Motion(self.r.T, -self.r.T @ self.t)


def to_capture(k, pose=POSE, drift=DRIFT):
    """F_k: capture k's frame -> scene."""
    motion = Motion.of(pose)
    for _ in range(k):
        motion = motion.then(Motion.of(drift))
    return motion


def undrift(k, **keys):
    """The motion that brings capture k into capture 0's frame: F_0^-1 o F_k."""
    return to_capture(k, **keys).then(to_capture(0, **keys).inverse())


def board(center=(0.0, 0.0, 330.0), rotation=(0.15, -0.2, 0.05), codes=CODES, spots=SPOTS,
          size=(190, 150)):
    return {"type": "board", "center": list(center), "rotation": list(rotation), "size": list(size),
            "markers": [{"code": c, "x": x, "y": y, "r0": 5} for c, (x, y) in zip(codes, spots)]}


def board_frame(value):
    """Board frame -> scene."""
    return Motion.of({"rotation": value["rotation"], "translation": value["center"]})


def scene(*boards, noise=False):
    others = [{"type": "sphere", "center": [60.0, 60.0, 420.0], "radius": 30},
              {"type": "plane", "point": [0, 0, 520], "normal": [0, 0, -1]}]
    return {"seed": 5, "noise": noise, "objects": list(boards) + others}


def marker_centres(value):
    """A board's markers' centres in the scene, by code."""
    frame = board_frame(value)
    return {m["code"]: frame([m["x"], m["y"], 0.0]) for m in value["markers"]}


def applied_motion(compensator):
    """The motion Apply performs, read off a small point map of known points."""
    probe = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(4, 1))
    np.asarray(probe)[0] = [[0, 0, 0], [100, 0, 0], [0, 100, 0], [0, 0, 100]]
    ok, _ = compensator.Apply(probe)
    assert ok, error()
    moved = np.array(np.asarray(probe)[0])
    PyQOB.PointMapDestroy(probe)
    return Motion((moved[1:] - moved[0]).T / 100, moved[0])


def rms(vectors):
    return math.sqrt(np.mean(np.sum(np.square(vectors), axis=-1)))


def seen_from(k, value, **keys):
    """A board's markers' centres as capture k sees them, in code order."""
    return to_capture(k, **keys).inverse()(np.array(list(marker_centres(value).values())))


def view(camera, **fields):
    """Captures; the camera's own point map and image (overwritten by the next capture)."""
    capture(camera, **fields)
    return camera.GetPointMap(), camera.GetImage()


def caller_view(camera):
    """Captures; caller-owned copies of the point map and image."""
    point_map, image = view(camera)
    return point_map.Clone(), image.Clone()


# --- compensation against ground truth ----------------------------------------------------------


def drift_run(noise, captures=4):
    """Initialize on capture 0, then per later capture: the reported displacement, the true one,
    the applied motion's error at the markers, and the point maps before and after Apply."""
    value = board()
    compensator = PyQOB.Compensator_FixedMarkers()
    runs = []
    with open_x1(scene(value, noise=noise), pose=POSE, drift=DRIFT) as camera:
        assert compensator.Initialize(*view(camera), len(CODES)) == len(CODES), error()
        reference = seen_from(0, value)
        for k in range(1, captures):
            point_map, image = view(camera, calc_normal=True)
            raw = np.array(np.asarray(point_map))
            raw_normals = np.array(np.asarray(point_map.GetNormalDataPtr()))
            ok, displacement = compensator.Update(point_map, image)
            assert ok, error()
            present = seen_from(k, value)
            motion = applied_motion(compensator)
            ok, returned = compensator.Apply(point_map)
            assert ok, error()
            assert returned is not point_map
            assert record_bytes(returned, 8) == record_bytes(point_map, 8)
            runs.append({"k": k, "displacement": displacement, "true": rms(present - reference),
                         "at markers": np.linalg.norm(motion(present) - reference, axis=1),
                         "motion": motion, "raw": raw, "raw normals": raw_normals,
                         "compensated": np.array(np.asarray(point_map)),
                         "normals": np.array(np.asarray(point_map.GetNormalDataPtr()))})
    return value, runs


@pytest.fixture(scope="module")
def quiet_run():
    return drift_run(noise=False)


def test_compensated_markers_agree_with_capture_zero(quiet_run):
    _, runs = quiet_run
    for run in runs:
        assert run["at markers"].max() < GOAL_MM, (run["k"], run["at markers"])


def test_the_displacement_is_the_markers_true_rms_drift(quiet_run):
    _, runs = quiet_run
    for run in runs:
        assert run["true"] > 1.0  # the drift is far above the goal
        assert run["displacement"] == pytest.approx(run["true"], abs=GOAL_MM)


def test_raw_captures_drift_by_the_configured_motion_and_apply_undoes_it(quiet_run):
    value, runs = quiet_run
    to_board = board_frame(value).inverse()
    for run in runs:
        raw, k = run["raw"], run["k"]
        valid = np.isfinite(raw).all(axis=2)
        assert np.array_equal(valid, np.isfinite(run["compensated"]).all(axis=2))
        assert np.isnan(run["compensated"][~valid]).all()
        # Brought back by the true motion, raw board points lie on the board in capture 0's
        # frame (the device's points are exact without noise); as captured they do not.
        in_scene = to_capture(0)(undrift(k)(raw[valid]))
        local = to_board(in_scene)
        on_board = (np.abs(local[:, 2]) < 0.5) & (np.abs(local[:, 0]) < 90) & \
                   (np.abs(local[:, 1]) < 70)
        assert on_board.sum() > 5000
        assert np.abs(local[on_board, 2]).max() < 1e-3
        drifted = to_board(to_capture(0)(raw[valid][on_board]))
        assert np.abs(drifted[:, 2]).min() > 0.1 * k
        # Apply moves every valid point as the true motion would, within the goal on the board.
        expected = undrift(k)(raw[valid])
        error_mm = np.linalg.norm(run["compensated"][valid] - expected, axis=1)
        assert error_mm[on_board].max() < GOAL_MM, error_mm[on_board].max()


def test_apply_turns_the_normals_with_the_points(quiet_run):
    _, runs = quiet_run
    for run in runs:
        valid = np.isfinite(run["raw"]).all(axis=2)
        motion = run["motion"]
        np.testing.assert_allclose(run["compensated"][valid], motion(run["raw"][valid]),
                                   atol=1e-9)
        np.testing.assert_allclose(run["normals"][valid], run["raw normals"][valid] @ motion.r.T,
                                   atol=1e-12)
        np.testing.assert_allclose(np.linalg.norm(run["normals"][valid], axis=1), 1.0, atol=1e-9)


def test_with_noise_the_markers_still_agree_closely():
    _, runs = drift_run(noise=True, captures=6)
    worst = max(run["at markers"].max() for run in runs)
    assert worst < NOISY_GOAL_MM, worst
    for run in runs:
        assert run["displacement"] == pytest.approx(run["true"], abs=NOISY_GOAL_MM)


# --- markers that moved on their own ------------------------------------------------------------


@pytest.mark.parametrize("moved", [1, 2])
def test_markers_that_moved_on_their_own_are_left_out(moved):
    """A second board's markers belong to the reference; before the next capture the device
    drifts and that board is knocked out of place."""
    fixed = board(codes=CODES[:6], spots=SPOTS[:6])
    loose = board(center=(-20.0, 10.0, 300.0), rotation=(0.0, 0.3, 0.0), codes=[17, 19][:moved],
                  spots=[(0, -18), (0, 18)][:moved], size=(50, 80))
    knocked = dict(loose, center=[-14.0, 13.0, 304.0], rotation=[0.05, 0.25, 0.02])
    compensator = PyQOB.Compensator_FixedMarkers()
    with open_x1(scene(fixed, loose), pose=POSE) as camera:
        assert compensator.Initialize(*view(camera), 6 + moved) == 6 + moved, error()
    # A pose of F_3 makes the first capture of the new configuration the device's fourth.
    drifted = to_capture(3)
    with open_x1(scene(fixed, knocked), pose=drifted.config()) as camera:
        ok, displacement = compensator.Update(*view(camera))
        assert ok, error()
    reference, present = seen_from(0, fixed), seen_from(3, fixed)
    motion = applied_motion(compensator)
    assert np.linalg.norm(motion(present) - reference, axis=1).max() < GOAL_MM
    assert displacement == pytest.approx(rms(present - reference), abs=GOAL_MM)
    # The knocked markers sit millimetres away from where the motion puts them.
    before, after = seen_from(0, loose), seen_from(3, knocked)
    assert np.linalg.norm(motion(after) - before, axis=1).min() > 3.0


# --- failures -----------------------------------------------------------------------------------


@pytest.fixture
def camera():
    with open_x1(scene(board()), pose=POSE, drift=DRIFT) as camera:
        yield camera


def assert_error(code, operation, reason):
    assert error() == (code, f"{operation}: {reason}")


@pytest.mark.parametrize("count", [2, 0, -3])
def test_a_count_below_three_is_an_invalid_argument(camera, count):
    compensator = PyQOB.Compensator_FixedMarkers()
    assert compensator.Initialize(*view(camera), count) == INVALID_ARGUMENT
    assert_error(INVALID_ARGUMENT, INITIALIZE, f"the count of fixed markers expected is {count}; "
                                               "at least 3 are needed to fix a motion")


def test_fewer_markers_than_expected_are_refused_and_the_reference_kept(camera):
    compensator = PyQOB.Compensator_FixedMarkers()
    assert compensator.Initialize(*view(camera), 3) == 8  # every marker found is recorded
    assert compensator.Initialize(*view(camera), 9) == NOT_FOUND
    assert_error(NOT_FOUND, INITIALIZE, "found 8 of the 9 fixed markers expected")
    ok, displacement = compensator.Update(*view(camera))
    assert ok, error()
    # Measured against capture 0, not capture 1.
    value = board()
    assert displacement == pytest.approx(rms(seen_from(2, value) - seen_from(0, value)),
                                         abs=GOAL_MM)


def test_the_reference_view_itself_shows_no_motion(camera):
    compensator = PyQOB.Compensator_FixedMarkers()
    point_map, image = caller_view(camera)
    before = np.array(np.asarray(point_map))
    assert compensator.Initialize(point_map, image, 8) == 8
    assert compensator.Update(point_map, image) == (True, 0.0)
    assert compensator.Apply(point_map)[0], error()
    np.testing.assert_allclose(np.asarray(point_map), before, atol=1e-9)


def test_update_before_initialize_fails():
    compensator = PyQOB.Compensator_FixedMarkers()
    with open_x1(scene(board())) as camera:
        assert compensator.Update(*view(camera)) == (False, 0.0)
        assert_error(INVALID_STATE, UPDATE, "no reference recorded; Initialize must succeed first")


def test_apply_needs_an_update_since_the_reference_was_recorded(camera):
    compensator = PyQOB.Compensator_FixedMarkers()
    point_map, image = caller_view(camera)
    before = np.array(np.asarray(point_map))
    reason = "no successful Update since the reference was recorded"
    assert compensator.Initialize(point_map, image, 8) == 8
    ok, returned = compensator.Apply(point_map)
    assert not ok and record_bytes(returned, 8) == record_bytes(point_map, 8)
    assert_error(INVALID_STATE, APPLY, reason)
    assert np.array_equal(np.asarray(point_map), before, equal_nan=True)
    assert compensator.Update(*view(camera))[0], error()
    assert compensator.Apply(point_map)[0], error()
    # A new reference: the motion found against the old one no longer holds.
    assert compensator.Initialize(*view(camera), 8) == 8
    assert compensator.Apply(point_map)[0] is False
    assert_error(INVALID_STATE, APPLY, reason)


def test_a_failed_update_keeps_the_earlier_motion(camera):
    compensator = PyQOB.Compensator_FixedMarkers()
    assert compensator.Initialize(*view(camera), 8) == 8
    assert compensator.Update(*view(camera))[0], error()
    kept = applied_motion(compensator)
    point_map, _ = view(camera)
    blank = PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(320, 256))  # zeroed: no markers
    assert compensator.Update(point_map, blank) == (False, 0.0)
    assert_error(NOT_FOUND, UPDATE, "found 0 of the 8 reference markers; at least 3 are needed")
    motion = applied_motion(compensator)
    assert np.array_equal(motion.r, kept.r) and np.array_equal(motion.t, kept.t)


def test_markers_on_one_line_fix_no_reference():
    compensator = PyQOB.Compensator_FixedMarkers()
    line = board(codes=CODES[:3], spots=[(-70, 0), (0, 0), (70, 0)])
    with open_x1(scene(line)) as camera:
        assert compensator.Initialize(*view(camera), 3) == INVALID_ARGUMENT
        assert_error(INVALID_ARGUMENT, INITIALIZE, "the 3 markers found lie on one line, which "
                                                   "leaves the rotation about it undetermined")


@pytest.mark.parametrize("kept, reason", [
    (2, "found 2 of the 4 reference markers; at least 3 are needed"),
    (3, "found 3 of the 4 reference markers and they lie on one line, which leaves the rotation "
        "about it undetermined"),
])
def test_too_few_markers_found_again_fail_the_update(kept, reason):
    spots = [(-70, 0), (0, 0), (70, 0), (0, 50)]
    compensator = PyQOB.Compensator_FixedMarkers()
    with open_x1(scene(board(codes=CODES[:4], spots=spots))) as camera:
        assert compensator.Initialize(*view(camera), 4) == 4
    with open_x1(scene(board(codes=CODES[:kept], spots=spots[:kept]))) as camera:
        assert compensator.Update(*view(camera)) == (False, 0.0)
        assert_error(NOT_FOUND, UPDATE, reason)


@pytest.mark.parametrize("operation, dead", [
    ("Initialize", "point map"), ("Initialize", "image"), ("Update", "point map"),
    ("Update", "image"), ("Apply", "point map"),
])
def test_dead_handles_are_refused(camera, operation, dead):
    compensator = PyQOB.Compensator_FixedMarkers()
    assert compensator.Initialize(*view(camera), 8) == 8
    assert compensator.Update(*view(camera))[0]
    point_map, image = caller_view(camera)
    if dead == "point map":
        PyQOB.PointMapDestroy(point_map)
    else:
        PyQOB.ImageDestroy(image)
    calls = {"Initialize": (lambda: compensator.Initialize(point_map, image, 8), INVALID_HANDLE),
             "Update": (lambda: compensator.Update(point_map, image), (False, 0.0)),
             "Apply": (lambda: compensator.Apply(point_map)[0], False)}
    call, failed = calls[operation]
    assert call() == failed
    assert_error(INVALID_HANDLE, f"Compensator_FixedMarkers::{operation}",
                 f"the handle names no live {dead}")


@pytest.mark.parametrize("operation", ["Initialize", "Update"])
def test_an_image_and_point_map_of_different_sizes_are_refused(camera, operation):
    compensator = PyQOB.Compensator_FixedMarkers()
    assert compensator.Initialize(*view(camera), 8) == 8
    point_map, image = view(camera)
    pixels = np.array(np.asarray(image))
    smaller = PyQOB.ImageCreate(ImageTypeEnum.BGR8, Size(320, 255))
    np.asarray(smaller)[...] = pixels[:255]
    if operation == "Initialize":
        assert compensator.Initialize(point_map, smaller, 8) == INVALID_ARGUMENT
    else:
        assert compensator.Update(point_map, smaller) == (False, 0.0)
    assert_error(INVALID_ARGUMENT, f"Compensator_FixedMarkers::{operation}",
                 "the given image is 320 x 255 pixels but its point map 320 x 256; they must match")


# --- threads ------------------------------------------------------------------------------------


def test_one_compensator_serves_several_threads(camera):
    """Updates and Applies from several threads while another records the same reference anew:
    every Update gives the serial answer, and every map has been moved by the serial motion once
    per Apply that succeeded (an Apply right after a new reference fails, as it must)."""
    compensator = PyQOB.Compensator_FixedMarkers()
    reference, present = caller_view(camera), caller_view(camera)
    assert compensator.Initialize(*reference, 8) == 8
    expected_update = compensator.Update(*present)
    assert expected_update[0], error()
    expected = applied_motion(compensator)
    maps = [present[0].Clone() for _ in range(4)]
    before = [np.array(np.asarray(m)) for m in maps]
    updates, applied = [[] for _ in maps], [0 for _ in maps]

    def work(i):
        for _ in range(3):
            if i == len(maps):
                assert compensator.Initialize(*reference, 8) == 8
                continue
            updates[i].append(compensator.Update(*present))
            applied[i] += int(compensator.Apply(maps[i])[0])

    run_concurrently(work, len(maps) + 1)
    for i, point_map in enumerate(maps):
        assert updates[i] == [expected_update] * 3
        valid = np.isfinite(before[i]).all(axis=2)
        points = before[i][valid]
        for _ in range(applied[i]):
            points = expected(points)
        np.testing.assert_allclose(np.asarray(point_map)[valid], points, atol=1e-9)
