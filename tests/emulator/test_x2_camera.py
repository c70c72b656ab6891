"""The emulated X2 against ground truth: points, correspondences, frames, validity, line scan."""

import os
import threading

import numpy as np
import pytest

import PyQOB
from support.cameras import open_x2

PLANE = {"noise": False, "objects": [{"type": "plane", "point": [0, 0, 1000], "normal": [0, 0, -1]}]}


def options(**fields):
    o = PyQOB.X2_CaptureOptions()
    for name, value in fields.items():
        setattr(o, name, value)
    return o


def model(camera, cid):
    ok, k, dist = camera.GetIntrinsicParameters(cid)
    assert ok
    ok, m = camera.GetExtrinsicMatrix(cid)
    assert ok
    return np.array(k).reshape(3, 3), np.array(dist), np.array(m).reshape(4, 4)


def project(k, dist, p):
    k1, k2, p1, p2, k3 = dist
    x, y = p[..., 0] / p[..., 2], p[..., 1] / p[..., 2]
    r2 = x * x + y * y
    radial = 1 + k1 * r2 + k2 * r2**2 + k3 * r2**3
    xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return np.stack([k[0, 0] * xd + k[0, 2], k[1, 1] * yd + k[1, 2]], -1)


def test_points_correspondences_and_right_frame_match_ground_truth():
    with open_x2(PLANE) as cam:
        assert cam.Capture(options(correspond2d=True)), PyQOB.GetLastErrorMessage()
        left = np.array(cam.GetPointMap())
        corr = np.array(cam.GetCorrespondMap())
        valid = ~np.isnan(left[..., 2])
        assert 0.3 < valid.mean() < 1.0  # only where both cameras see the plane
        assert np.abs(left[valid][:, 2] - 1000).max() < 1e-3
        k, dist, m = model(cam, PyQOB.CameraID_Right)
        in_right = left[valid] @ m[:3, :3].T + m[:3, 3]
        assert np.abs(project(k, dist, in_right) - corr[valid]).max() < 0.01
        assert np.isnan(corr[~valid]).all()
        w = k.shape and 320
        assert (corr[valid] >= -0.5).all() and (corr[valid][:, 0] < w - 0.5).all()
        assert cam.Capture(options(transform_to_camera=PyQOB.CameraID_Right))
        right = np.array(cam.GetPointMap())
        assert np.allclose(right[valid], in_right, atol=1e-6)
        assert np.isnan(np.array(cam.GetCorrespondMap())).all()  # correspond2d off


def test_extrinsics_and_per_camera_calls():
    with open_x2(PLANE) as cam:
        ok, m = cam.GetExtrinsicMatrix(PyQOB.CameraID_Left)
        assert ok and np.allclose(np.array(m).reshape(4, 4), np.eye(4))
        for bad in (PyQOB.CameraID_Both, PyQOB.CameraID_2):
            assert not cam.GetExtrinsicMatrix(bad)[0]
            assert PyQOB.GetLastError() == -1
            assert not cam.Capture2D(bad)
        assert cam.Capture2D(PyQOB.CameraID_Right)
        assert np.array(cam.GetImage(PyQOB.CameraID_Right)).any()
        assert not cam.GetImage(PyQOB.CameraID_Both).IsValid()


def test_a_point_seen_by_one_camera_only_is_invalid():
    # A wall in front of the right camera only hides the plane from it.
    scene = {"noise": False, "objects": [
        {"type": "plane", "point": [0, 0, 1000], "normal": [0, 0, -1]},
        {"type": "box", "center": [230, 0, 150], "size": [40, 400, 2]}]}
    with open_x2(scene) as cam:
        assert cam.Capture(options())
        with_wall = ~np.isnan(np.array(cam.GetPointMap())[..., 2])
    with open_x2(PLANE) as cam:
        assert cam.Capture(options())
        without = ~np.isnan(np.array(cam.GetPointMap())[..., 2])
    assert with_wall.sum() < without.sum()


def threads():
    return len(os.listdir("/proc/self/task"))


def test_line_scan_life_cycle_and_no_thread_left_behind():
    before = threads()
    with open_x2(PLANE) as cam:
        assert not cam.StopFixedLineScan() and PyQOB.GetLastError() == -6
        assert cam.StartFixedLineScan(options())
        assert not cam.StartFixedLineScan() and PyQOB.GetLastError() == -6
        assert not cam.Capture() and PyQOB.GetLastError() == -6
        pm = PyQOB.PointMap()
        assert cam.GetFixedLineScanPointMap(pm) and pm.IsValid()
        stop = []
        worker = threading.Thread(target=lambda: stop.append(cam.StopFixedLineScan()))
        for _ in range(3):
            np.array(cam.GetFixedLineScanPointMap())
        worker.start()
        for _ in range(20):
            np.array(cam.GetFixedLineScanPointMap())
        worker.join()
        assert stop == [True]
        assert cam.StartFixedLineScan(options(line_scanner_scan_time_ms=60000))
    assert threads() == before  # Destroy ended the scan


@pytest.mark.parametrize("color, ok", [(PyQOB.ProjectorColor_Blue, True)])
def test_projector_colour_must_be_offered(color, ok):
    with open_x2(PLANE) as cam:
        assert cam.Capture(options(projector_color=color)) == ok
        assert not cam.Capture(options(projector_color=PyQOB.ProjectorColor(999)))


# --- automatic exposure -----------------------------------------------------------------------


def plane_scene(albedo, z=1000, color=None):
    obj = {"type": "plane", "point": [0, 0, z], "normal": [0, 0, -1], "albedo": albedo}
    if color is not None:
        obj["color"] = color
    return {"noise": False, "objects": [obj]}


def effective(time_ms, gain_db):
    return time_ms * 10 ** (gain_db / 20)


def test_auto_exposure_is_measured_on_the_scene():
    exposures = []
    for albedo in (0.2, 0.8):
        with open_x2(plane_scene(albedo)) as cam:
            given = options()
            ok, tuned = cam.GetAutoCaptureSetting(given, PyQOB.ROI(40, 40, 240, 120))
            assert ok, PyQOB.GetLastErrorMessage()
            assert given.exposure_time_3d == 11 and tuned.hdr_exposure_times == 0
            exposures.append(effective(tuned.exposure_time_3d, tuned.gain_3d))
            assert cam.Capture(tuned)
            grey = np.asarray(cam.GetImage(PyQOB.CameraID_Left)).astype(float)[40:160, 40:280]
            assert 90 <= grey.mean() <= 170 and (grey.max(-1) >= 250).mean() < 0.01
    assert exposures[0] > 2.5 * exposures[1]  # a darker surface needs a longer exposure


def test_auto_hdr_covers_a_dark_plane_and_a_bright_box():
    scene = plane_scene(0.03)
    scene["objects"].append({"type": "box", "center": [0, 0, 950], "size": [250, 250, 20],
                             "albedo": 0.95})
    with open_x2(scene) as cam:
        ok, tuned = cam.GetAutoHdrCaptureSetting()
        assert ok and tuned.hdr_exposure_times >= 2
        levels = [effective(tuned.GetHDRExposureTimeContent(i), tuned.GetHDRGainContent(i))
                  for i in range(tuned.hdr_exposure_times)]
        assert levels == sorted(levels) and levels[-1] > 4 * levels[0]
    with open_x2(plane_scene(0.5)) as cam:
        assert cam.GetAutoHdrCaptureSetting()[1].hdr_exposure_times == 1


def test_auto_settings_refused_while_a_line_scan_runs():
    with open_x2(PLANE) as cam:
        assert cam.StartFixedLineScan(options(line_scanner_scan_time_ms=60000))
        assert not cam.GetAutoCaptureSetting()[0] and PyQOB.GetLastError() == -6
        assert cam.StopFixedLineScan()
        assert not cam.GetAutoHdrCaptureSetting(options(), PyQOB.ROI(0, 0, 10000, 10))[0]


# --- projector colour ---------------------------------------------------------------------------

RED_SURFACE, BLUE_SURFACE = [1.0, 0.05, 0.05], [0.05, 0.05, 1.0]


@pytest.mark.parametrize("projector, lit, unlit", [
    (PyQOB.ProjectorColor_Red, RED_SURFACE, BLUE_SURFACE),
    (PyQOB.ProjectorColor_Blue, BLUE_SURFACE, RED_SURFACE),
])
def test_a_coloured_projector_lights_only_surfaces_of_its_colour(projector, lit, unlit):
    measured = {}
    for name, surface in (("lit", lit), ("unlit", unlit)):
        with open_x2(plane_scene(0.8, color=surface), colors=["Red", "Blue"]) as cam:
            assert cam.Capture(options(projector_color=projector)), PyQOB.GetLastErrorMessage()
            valid = (~np.isnan(np.asarray(cam.GetDepthMap()))).mean()
            confidence = np.asarray(cam.GetConfidenceMap()).mean()
            measured[name] = valid, confidence
    assert measured["lit"][0] > 0.9 and measured["lit"][1] > 0.5
    assert measured["unlit"][0] < 0.05 and measured["unlit"][1] < 0.05


# --- capture modes ------------------------------------------------------------------------------

NOISY_PLANE = {"noise": True, "seed": 5,
               "objects": [{"type": "plane", "point": [0, 0, 1000], "normal": [0, 0, -1]}]}


def depth_noise(mode):
    with open_x2(NOISY_PLANE) as cam:
        assert cam.Capture(options(capture_mode=mode)), PyQOB.GetLastErrorMessage()
        z = np.asarray(cam.GetPointMap())[..., 2]
        assert np.isfinite(z).mean() > 0.9
        return np.nanstd(z - 1000)


@pytest.mark.parametrize("noisier, quieter", [
    (PyQOB.CaptureMode_Fast, PyQOB.CaptureMode_Normal),
    (PyQOB.CaptureMode_Normal, PyQOB.CaptureMode_Ultra),
    (PyQOB.CaptureMode_Normal, PyQOB.CaptureMode_SwingLineScan),  # a swept line: finer, slower
    (PyQOB.CaptureMode_Robust, PyQOB.CaptureMode_Normal),  # coarser fringes, fewer kept back
])
def test_capture_mode_sets_the_depth_noise(noisier, quieter):
    assert depth_noise(noisier) > 1.3 * depth_noise(quieter)
