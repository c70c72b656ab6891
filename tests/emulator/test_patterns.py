"""A capture that projects and decodes its patterns ("fidelity": "patterns") against the
analytic model and the physics it stands for: the noise law of each mode, saturation and HDR,
the fringe order and flying pixels that decoding makes by itself."""

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support.cameras import capture, open_x1

MODES = ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection", "SwingLineScan"]
SERIAL = "QX1TEST0001"


def plane(z, albedo=0.6, noise=True):
    return {"noise": noise, "objects": [{"type": "plane", "point": [0, 0, z],
                                         "normal": [0, 0, -1], "albedo": albedo}]}


def depth_errors(fidelity, scene, **fields):
    with open_x1(scene, fidelity=fidelity, capture_modes=MODES) as camera:
        points = capture(camera, **fields)
        truth = qob_emulator.ground_truth(SERIAL)
    valid = np.isfinite(points[..., 2])
    return points[..., 2][valid] - truth.points[..., 2][valid], valid.mean()


@pytest.mark.parametrize("mode", MODES)
def test_each_modes_depth_noise_follows_the_analytic_law_from_near_to_far(mode):
    capture_mode = getattr(PyQOB.CaptureMode, "CaptureMode_" + mode)
    for z in (300, 450, 600):
        analytic, _ = depth_errors("analytic", plane(z), capture_mode=capture_mode)
        patterns, kept = depth_errors("patterns", plane(z), capture_mode=capture_mode)
        assert kept > 0.98
        assert np.std(patterns) == pytest.approx(np.std(analytic), rel=0.25), z


def test_a_long_exposure_saturates_a_white_surface_and_hdr_recovers_it():
    white = plane(300, albedo=1.0)
    long = {"exposure_time_3d": 60}
    _, saturated = depth_errors("patterns", white, **long)
    with open_x1(white, fidelity="patterns") as camera:
        options = PyQOB.X1_CaptureOptions()
        options.hdr_exposure_times = 2
        assert options.SetHDRExposureTimeContent(0, 60) and options.SetHDRExposureTimeContent(1, 5)
        assert camera.Capture(options), PyQOB.GetLastErrorMessage()
        points = np.array(camera.GetPointMap())
        truth = qob_emulator.ground_truth(SERIAL)
    recovered = np.isfinite(points[..., 2])
    assert saturated < 0.05 and recovered.mean() > 0.98
    errors = points[..., 2][recovered] - truth.points[..., 2][recovered]
    assert np.abs(errors).max() < 1.0


def test_depth_steps_make_flying_pixels_only_where_the_blur_mixes_two_depths():
    scene = {"noise": True, "objects": [
        {"type": "plane", "point": [0, 0, 520], "normal": [0, 0, -1]},
        {"type": "box", "center": [0, 0, 420], "size": [80, 60, 20]}]}
    with open_x1(scene, fidelity="patterns") as camera:
        points = capture(camera, use_auto_noise_removal=False)
        truth = qob_emulator.ground_truth(SERIAL)
    valid = np.isfinite(points[..., 2])
    error = np.abs(points[..., 2] - truth.points[..., 2])
    steps = np.zeros_like(valid)
    z = truth.points[..., 2]
    for axis in (0, 1):
        jump = np.abs(np.diff(z, axis=axis)) > 5
        if axis == 0:
            steps[1:] |= jump
            steps[:-1] |= jump
        else:
            steps[:, 1:] |= jump
            steps[:, :-1] |= jump
    flying = valid & (error > 2.0)
    assert flying.sum() > 20  # the edges of the box fly ...
    assert (flying & ~steps).sum() <= 0.02 * flying.sum()  # ... and nothing else does
