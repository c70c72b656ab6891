"""Many threads over the module at once, the GIL released in the SDK calls: captures on two
cameras, clones and views of a camera's point map read while that camera captures, clones of
caller-owned point maps while another thread destroys them. Results must stay consistent.

Every device looks at a flat wall facing it, without noise, and drifts 1 mm away from it per
capture: capture k of a device sees the wall at exactly z = base + k (within 1 um). A copy of a
point map torn between two captures would hold two depths; an intact one holds one, which also
names the capture it came from.
"""

import threading

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import X1, X2, PointMap, X1_CaptureOptions, X2_CaptureOptions
from support.threads import run_concurrently

CAPTURES = 30
X1_BASE = 420.0  # mm: X1 devices work from 300 to 600 mm
X2_BASE = 800.0  # X2 devices from 500 to 1500 mm


def wall(base, serial, model="X1"):
    resolution = {"width": 160, "height": 120}
    return {
        "model": model,
        "serial": serial,
        "resolution": resolution if model == "X1" else [resolution, resolution],
        "time_scale": 0,
        "scene": {"noise": False, "objects": [
            {"type": "plane", "point": [0, 0, base], "normal": [0, 0, -1]}]},
        # p_scene = p_ref + k * t: the wall moves 1 mm further off per capture.
        "drift": {"translation": [0, 0, -1]},
    }


def open_camera(device):
    model = X2 if device["model"] == "X2" else X1
    camera = model.Create(PyQOB.SystemFindDevice(device["serial"]))
    assert camera.IsValid(), PyQOB.GetLastErrorMessage()
    assert camera.Open(), PyQOB.GetLastErrorMessage()
    if model is X2 and camera.GetProtectiveCoverStatus()[0]:
        assert camera.OpenProtectiveCover(), PyQOB.GetLastErrorMessage()
    return camera


def capture(camera):
    options = X2_CaptureOptions() if isinstance(camera, X2) else X1_CaptureOptions()
    assert camera.Capture(options), PyQOB.GetLastErrorMessage()


def capture_index(points, base):
    """The one capture a point map copy holds: k such that every valid point lies at base + k."""
    z = points[..., 2]
    valid = ~np.isnan(z)
    assert valid.sum() > z.size // 2, "the wall fills most of the view"
    levels = np.unique(np.round(z[valid] - base))
    assert len(levels) == 1, f"a copy torn between captures {levels.astype(int).tolist()}"
    k = int(levels[0])
    assert np.abs(z[valid] - (base + k)).max() < 1e-3
    return k


def clone_copy(camera):
    """A caller-owned clone of the camera's point map, copied out and destroyed."""
    clone = camera.GetPointMap().Clone()
    assert clone.IsValid(), PyQOB.GetLastErrorMessage()
    points = np.array(clone)
    PointMap.Destroy(clone)
    return points


@pytest.fixture
def cameras():
    """An X1 and an X2 on walls at different depths, opened, each captured once."""
    devices = [wall(X1_BASE, "WALL-1"), wall(X2_BASE, "WALL-2", "X2")]
    qob_emulator.configure(devices)
    assert PyQOB.SystemInit()
    opened = [open_camera(d) for d in devices]
    for camera in opened:
        capture(camera)
    yield opened
    for camera in opened:
        type(camera).Destroy(camera)
    PyQOB.SystemShutdown()


def test_the_wall_names_the_capture(cameras):
    # The premise of the checks below, on one thread.
    for camera, base in zip(cameras, (X1_BASE, X2_BASE)):
        assert capture_index(clone_copy(camera), base) == 0
        capture(camera)
        assert capture_index(clone_copy(camera), base) == 1


def test_clones_are_never_torn_while_both_cameras_capture(cameras):
    bases = (X1_BASE, X2_BASE)
    done = [threading.Event(), threading.Event()]
    seen = [[[], []], [[], []]]  # seen[camera][reader]: capture indices in the order copied

    def work(i):
        camera = i % 2
        if i < 2:  # captures, then says so
            try:
                for _ in range(CAPTURES - 1):
                    capture(cameras[camera])
            finally:
                done[camera].set()
            return
        reader = (i - 2) // 2
        while not done[camera].is_set():
            seen[camera][reader].append(capture_index(clone_copy(cameras[camera]), bases[camera]))

    run_concurrently(work, 6)
    for camera in (0, 1):
        for indices in seen[camera]:
            # One reader's copies follow the captures in order, never back in time.
            assert indices == sorted(indices)
            assert all(0 <= k < CAPTURES for k in indices)
        assert capture_index(clone_copy(cameras[camera]), bases[camera]) == CAPTURES - 1


def test_a_view_stays_on_the_same_memory_while_its_camera_captures(cameras):
    # A view shows the camera's memory, which each capture overwrites in place: a copy made
    # from it during a capture may mix two captures (that is what Clone is for). What must hold:
    # reading never faults, every view is the same window, and after the captures it shows the
    # last one exactly.
    camera = cameras[0]
    point_map = camera.GetPointMap()
    first = np.asarray(point_map)
    done = threading.Event()
    windows = set()

    def work(i):
        if i == 0:
            try:
                for _ in range(CAPTURES - 1):
                    capture(camera)
            finally:
                done.set()
            return
        while not done.is_set():
            view = np.asarray(camera.GetPointMap() if i == 1 else point_map)
            windows.add((view.__array_interface__["data"][0], view.shape))
            assert np.nanmax(view[..., 2]) < X1_BASE + CAPTURES

    run_concurrently(work, 3)
    assert windows <= {(first.__array_interface__["data"][0], first.shape)}
    assert capture_index(np.array(first), X1_BASE) == CAPTURES - 1


def test_clones_of_a_point_map_that_another_thread_destroys(cameras):
    # Each round: a caller-owned source, cloned by three threads while a fourth destroys it.
    # A clone either fails (the handle died first) or is a full, exact copy of the source.
    source_points = clone_copy(cameras[0])

    for _ in range(20):
        source = cameras[0].GetPointMap().Clone()
        assert source.IsValid()

        def work(i):
            if i == 0:
                PointMap.Destroy(source)
                return
            for _ in range(5):
                clone = source.Clone()
                if not clone.IsValid():
                    return
                copied = np.array(clone)
                PointMap.Destroy(clone)
                np.testing.assert_array_equal(copied, source_points)

        run_concurrently(work, 4)
        assert not source.IsValid()
