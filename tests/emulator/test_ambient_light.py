"""A scene's "ambient" light, a factor on the photometry's ambient light A: it lights the 2-D
image in proportion to its strength, adds shot noise to the fringes of both fidelities without
adding to their amplitude, and saturates them when strong enough."""

import numpy as np
import pytest

import qob_emulator
from support.cameras import capture, open_x1
from support.native import probe_path
from support.pipeline import Probe

SERIAL = "QX1TEST0001"
# A grey plane and a darker sphere in front of it, which shades part of it from the projector.
OBJECTS = [{"type": "plane", "point": [0, 0, 460], "normal": [0, 0, -1], "albedo": 0.5},
           {"type": "sphere", "center": [0, 0, 400], "radius": 30, "albedo": 0.3}]
PLANE = {"type": "plane", "point": [0, 0, 450], "normal": [0, 0, -1], "albedo": 0.6}


@pytest.fixture
def probe(tmp_path):
    return Probe(probe_path("pipeline_probe"), tmp_path)


def probe_device(ambient):
    return {"model": "X1", "serial": "AMBIENT-1", "resolution": {"width": 320, "height": 256},
            "near_mm": 300, "far_mm": 600,
            "scene": {"noise": False, "ambient": ambient, "objects": OBJECTS}}


def image_2d(probe, ambient, projector):
    """The noise-free 2-D image (20 ms, gamma 1) as floats."""
    request = {"time_ms": 20, "projector": projector}
    return probe.run(probe_device(ambient), request, capture="2d").image.astype(float)


def depth_errors(ambient, **fields):
    """The depth errors of a noisy capture of PLANE, and the share of pixels it kept."""
    with open_x1({"noise": True, "ambient": ambient, "objects": [PLANE]}) as camera:
        points = capture(camera, **fields)
        truth = qob_emulator.ground_truth(SERIAL)
    valid = np.isfinite(points[..., 2])
    return (points[..., 2] - truth.points[..., 2])[valid], valid.mean()


# --- the 2-D image -------------------------------------------------------------------------------

def test_without_ambient_light_only_the_projector_lights_the_2d_image(probe):
    assert not image_2d(probe, 0, projector=False).any()
    lit = image_2d(probe, 0, projector=True)
    # What the projector does not reach: the sphere's shadow on the plane and its far side.
    unlit = ~probe.run(probe_device(0), {"light_contrast_threshold": 0}).valid
    assert unlit.sum() > 500
    assert not lit[unlit].any()
    assert lit[~unlit].mean() > 50


@pytest.mark.parametrize("ambient", [0.5, 3, 7.5])
def test_the_2d_image_grows_with_the_ambient_light_as_the_model_says(probe, ambient):
    """Linear signal k * reflectance * (ambient + E): the ambient light alone scales with its
    strength, and it adds the same to the projector's light."""
    dark, dark_scaled = image_2d(probe, 1, False), image_2d(probe, ambient, False)
    assert dark.min() > 4
    # The images are rounded: a value stands for a linear signal within half a level of it.
    low, high = np.floor(ambient * (dark - 0.5)), np.ceil(ambient * (dark + 0.5))
    assert ((dark_scaled >= low) & (dark_scaled <= high)).all()
    projector_only = image_2d(probe, 0, True)
    lit = image_2d(probe, ambient, True)
    assert lit.max() < 255
    assert np.abs(lit - projector_only - dark_scaled).max() <= 1


# --- 3-D captures ----------------------------------------------------------------------------

def test_ambient_light_adds_depth_noise_in_proportion_to_its_strength(each_fidelity):
    """The fringes' amplitude is the projector's alone; the ambient light raises their mean level,
    whose shot noise variance grows linearly with it, and the depth error's variance with that."""
    variance = {}
    for ambient in (0, 4, 12):
        errors, kept = depth_errors(ambient)
        assert kept > 0.98
        variance[ambient] = np.mean(errors**2)
    assert variance[0] < variance[4] < variance[12]
    assert (variance[12] - variance[0]) / (variance[4] - variance[0]) == pytest.approx(3, rel=0.1)


def test_strong_ambient_light_saturates_the_fringes_and_a_short_exposure_recovers_them(
        each_fidelity):
    # The plane's projector light E is about 10: at 11 ms its fringes peak near
    # 11 * 1.1 * 0.6 * (40 + 0.9 E) = 360 grey levels, at 3 ms near 98.
    _, kept = depth_errors(40)
    assert kept < 0.01
    _, kept = depth_errors(40, exposure_time_3d=3)
    assert kept > 0.9
