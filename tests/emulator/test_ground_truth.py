"""qob_emulator.ground_truth: what the last 3-D capture truly saw, per pixel of its point map, in
its frame and ROI, against which a noise-free capture agrees bit for bit."""

import ctypes

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support import meshes
from support.cameras import capture, open_x1, open_x2, x1_device

# The laws of a noise-free capture hold whichever way the capture is computed.
pytestmark = pytest.mark.usefixtures("each_fidelity")

SERIAL = "QX1TEST0001"
OBJECTS = [
    {"type": "plane", "point": [0, 0, 520], "normal": [0, 0.1, -1], "name": "floor"},
    {"type": "sphere", "center": [-40, 0, 420], "radius": 30},
    {"type": "box", "center": [40, 10, 430], "size": [40, 30, 20], "rotation": [0, 0.4, 0.2],
     "name": "crate"},
]


def assert_agrees(truth, points, fidelity):
    """A noise-free analytic capture reports the truth bit for bit; one that decodes its
    patterns solves for the same points, to rounding."""
    if fidelity == "analytic":
        np.testing.assert_array_equal(truth, points)
    else:
        np.testing.assert_allclose(truth, points, rtol=0, atol=1e-9)


def quiet(*objects, noise=False):
    return {"noise": noise, "objects": list(objects)}


@pytest.fixture
def part(tmp_path):
    return meshes.write_stl(str(tmp_path / "part.stl"), *meshes.box([30, 20, 10]))


def with_part(part):
    return OBJECTS + [{"type": "mesh", "file": part, "translation": [0, -30, 400],
                       "rotation": [0.5, 0, 0], "name": "bracket"}]


@pytest.mark.parametrize("fields", [
    {},
    {"transform_to_camera": False, "calc_normal": True},
    {"roi": PyQOB.ROI(40, 24, 160, 120)},
])
def test_a_noise_free_capture_agrees_with_the_truth_on_every_valid_pixel(part, fields,
                                                                        each_fidelity):
    with open_x1(quiet(*with_part(part))) as camera:
        points = capture(camera, **fields)
        truth = qob_emulator.ground_truth(SERIAL)
    valid = np.isfinite(points[..., 2])
    assert valid.sum() > 1000
    assert_agrees(truth.points[valid], points[valid], each_fidelity)
    assert (truth.object_index[valid] >= 0).all()
    seen = truth.object_index >= 0
    assert np.isfinite(truth.points[seen]).all() and np.isnan(truth.points[~seen]).all()
    np.testing.assert_allclose(np.linalg.norm(truth.normals[seen], axis=-1), 1, atol=1e-6)
    outside_roi = {-1} if "roi" in fields else set()
    assert set(np.unique(truth.object_index)) == {0, 1, 2, 3} | outside_roi
    assert truth.names == ["floor", "", "crate", "bracket"]
    assert truth.types == ["plane", "sphere", "box", "mesh"]
    assert truth.object_index.dtype == np.int32 and truth.points.shape == points.shape


def test_the_roi_empties_the_truth_outside_it():
    roi = PyQOB.ROI(40, 24, 160, 120)
    with open_x1(quiet(*OBJECTS)) as camera:
        capture(camera, roi=roi)
        truth = qob_emulator.ground_truth(SERIAL)
    inside = np.zeros(truth.object_index.shape, bool)
    inside[24:144, 40:200] = True
    assert (truth.object_index[~inside] == -1).all()
    assert np.isnan(truth.points[~inside]).all() and np.isnan(truth.normals[~inside]).all()
    assert (truth.object_index[inside] >= 0).all()


def test_with_noise_the_truth_stays_on_the_surfaces_and_faces_the_camera():
    floor = OBJECTS[0]
    with open_x1(quiet(floor, noise=True)) as camera:
        points = capture(camera)
        truth = qob_emulator.ground_truth(SERIAL)
    valid = np.isfinite(points[..., 2])
    normal = np.array(floor["normal"]) / np.linalg.norm(floor["normal"])
    assert np.abs((truth.points[valid] - floor["point"]) @ normal).max() < 1e-6
    assert np.abs((points[valid] - floor["point"]) @ normal).max() > 1e-3  # the capture is noisy
    np.testing.assert_allclose(truth.normals[valid], np.broadcast_to(normal, (valid.sum(), 3)),
                               atol=1e-6)


def test_an_x2_truth_lies_on_the_left_cameras_grid(part, each_fidelity):
    with open_x2(quiet(*with_part(part))) as camera:
        assert camera.Capture(PyQOB.X2_CaptureOptions()), PyQOB.GetLastErrorMessage()
        points = np.array(camera.GetPointMap())
        truth = qob_emulator.ground_truth("QX2TEST0001")
    valid = np.isfinite(points[..., 2])
    assert valid.sum() > 1000
    assert_agrees(truth.points[valid], points[valid], each_fidelity)


def test_each_capture_replaces_the_truth_and_a_2d_capture_keeps_it():
    with open_x1(quiet(*OBJECTS)) as camera:
        capture(camera)
        first = qob_emulator.ground_truth(SERIAL)
        capture(camera, transform_to_camera=False)
        second = qob_emulator.ground_truth(SERIAL)
        assert camera.Capture2D(), PyQOB.GetLastErrorMessage()
        after_2d = qob_emulator.ground_truth(SERIAL)
    seen = first.object_index >= 0
    assert not np.allclose(first.points[seen], second.points[seen])
    np.testing.assert_array_equal(second.points, after_2d.points)


@pytest.mark.parametrize("setup, serial, code, message", [
    ("capture", "NOBODY", -4, "no device with serial number 'NOBODY'"),
    ("none", SERIAL, -6, f"device '{SERIAL}' has made no 3-D capture since its configuration"),
    ("reconfigured", SERIAL, -6,
     f"device '{SERIAL}' has made no 3-D capture since its configuration"),
])
def test_missing_truths_are_refused_with_a_reason(setup, serial, code, message):
    with open_x1(quiet(*OBJECTS)) as camera:
        if setup != "none":
            capture(camera)
    if setup == "reconfigured":
        qob_emulator.configure([x1_device(scene=quiet(*OBJECTS))])
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.ground_truth(serial)
    assert refused.value.code == code
    assert str(refused.value) == "qobemu_ground_truth: " + message


def test_short_buffers_are_refused_before_anything_is_written():
    with open_x1(quiet(*OBJECTS)) as camera:
        capture(camera)
    lib = qob_emulator._lib
    width, height = ctypes.c_int(), ctypes.c_int()
    index = np.full(10, 7, np.int32)
    code = lib.qobemu_ground_truth(SERIAL.encode(), ctypes.byref(width), ctypes.byref(height),
                                   index.ctypes.data, None, None, index.size, None)
    assert code == -1 and (width.value, height.value) == (320, 256)
    assert "the buffers hold 10 pixels, the point map has 320 x 256" in PyQOB.GetLastErrorMessage()
    assert (index == 7).all()
