"""Light that reaches a surface by way of another one, under the "patterns" fidelity: what it does
to the fringe codes of Normal, and how AntiInterReflection (micro phase shifting: only fine
fringes, no binary code) measures through it. A V-groove of two planes facing the device, its
fold along y, against the scene's ground truth."""

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support.cameras import capture, open_x1

SERIAL = "QX1TEST0001"
NEAR_FOLD = 20.0  # mm


def groove(opening, fold_z, albedo=0.8):
    """Two planes meeting at `opening` degrees along the line x = 0, z = fold_z, opening towards
    the device."""
    tilt = np.radians(90.0 - opening / 2.0)
    return [{"type": "plane", "point": [0, 0, fold_z], "albedo": albedo,
             "normal": [side * np.sin(tilt), 0.0, -np.cos(tilt)]} for side in (1, -1)]


def scene(objects, noise=True):
    return {"seed": 4, "noise": noise, "objects": objects}


def capture_x1(camera, mode):
    return capture(camera, capture_mode=getattr(PyQOB, f"CaptureMode_{mode}"))


def near_fold(points, fold_z):
    """Of the pixels whose true surface lies within NEAR_FOLD of the fold: how many there are, how
    many have a point, and those points' depth errors."""
    truth = qob_emulator.ground_truth(SERIAL).points
    near = np.hypot(truth[..., 0], truth[..., 2] - fold_z) < NEAR_FOLD
    kept = near & np.isfinite(points[..., 2])
    return near.sum(), kept.sum(), points[kept][:, 2] - truth[kept][:, 2]


def rms(errors):
    return float(np.sqrt(np.mean(errors ** 2)))


MODES = ("Normal", "AntiInterReflection")


def test_anti_interreflection_measures_a_narrow_groove_that_misleads_normal():
    # At 45 degrees the face that the projector lights obliquely receives more light from the
    # other face than from the projector: Normal's coarse Gray codes read the other face's stripes.
    found = {}
    with open_x1(scene(groove(45.0, 450.0)), fidelity="patterns") as camera:
        for mode in MODES:
            found[mode] = near_fold(capture_x1(camera, mode), 450.0)
    near, normal_kept, normal_errors = found["Normal"]
    _, anti_kept, anti_errors = found["AntiInterReflection"]
    assert near > 1000
    assert normal_kept > near / 2 and rms(normal_errors) > 1.0  # biased, not dropped
    assert anti_kept >= normal_kept / 3
    assert rms(anti_errors) <= rms(normal_errors) / 5


@pytest.mark.parametrize("mode", MODES)
def test_a_right_angled_groove_biases_neither_mode(mode):
    # At 90 degrees and albedo 0.8 a face receives at most 0.6 of its direct light from the
    # other: no code is misread, and the fine fringes average out of the indirect light.
    with open_x1(scene(groove(90.0, 450.0)), fidelity="patterns") as camera:
        near, kept, errors = near_fold(capture_x1(camera, mode), 450.0)
    assert kept == near > 1000
    assert rms(errors) < 0.2 and abs(errors.mean()) < 0.02


@pytest.mark.parametrize("mode", MODES + ("Fast", "Robust"))
def test_an_ideal_device_sees_no_indirect_light(mode):
    with open_x1(scene(groove(45.0, 450.0), noise=False), fidelity="patterns") as camera:
        points = capture_x1(camera, mode)
        truth = qob_emulator.ground_truth(SERIAL).points
    valid = np.isfinite(points[..., 2])
    assert valid.sum() > 0.9 * np.isfinite(truth[..., 2]).sum()
    assert np.abs(points[valid] - truth[valid]).max() < 1e-3  # on its surface, within 1 um


@pytest.mark.parametrize("albedo", [0.8, 0.1])
def test_anti_interreflection_keeps_a_plain_plane_as_fully_as_normal(albedo):
    # Its fringe order comes from beats of phases, not from binary codes: on a dark surface too it
    # must climb them as reliably as Normal reads its Gray code.
    plane = {"type": "plane", "point": [0, 0, 450], "normal": [0.2, 0, -1], "albedo": albedo}
    kept = {}
    with open_x1(scene([plane]), fidelity="patterns") as camera:
        for mode in MODES:
            kept[mode] = np.isfinite(capture_x1(camera, mode)[..., 2]).sum()
    assert kept["Normal"] > 40000
    assert kept["AntiInterReflection"] >= 0.98 * kept["Normal"]


def test_indirect_light_repeats_bit_for_bit():
    images = []
    for _ in range(2):
        with open_x1(scene(groove(45.0, 450.0)), fidelity="patterns") as camera:
            images.append(capture_x1(camera, "Normal"))
    np.testing.assert_array_equal(images[0], images[1])
