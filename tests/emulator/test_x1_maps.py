"""Depth and confidence maps of a real capture: their views, both depth-map files, and what they
say about the points."""

import numpy as np
import pytest

import PyQOB
from support.cameras import capture, open_x1
from support.data_files import read_png

SCENE = {"seed": 1, "noise": True, "objects": [
    {"type": "plane", "point": [0, 0, 520], "normal": [0, 0, -1]},
    {"type": "sphere", "center": [0, 0, 420], "radius": 40, "albedo": 0.9},
    {"type": "box", "center": [-60, 30, 470], "size": [30, 30, 30], "albedo": 0.1}]}


@pytest.fixture(scope="module")
def captured(tmp_path_factory):
    folder = tmp_path_factory.mktemp("maps")
    with open_x1(SCENE) as camera:
        points = capture(camera)
        depth_map, confidence_map = camera.GetDepthMap(), camera.GetConfidenceMap()
        files = {flag: str(folder / ("depth.npy" if flag else "depth.png")) for flag in (True, False)}
        saved = {flag: depth_map.SaveDepthMap(name, flag) for flag, name in files.items()}
        yield {"points": points, "depth": np.array(depth_map),
               "confidence": np.array(confidence_map), "files": files, "saved": saved,
               "sizes": (depth_map.GetSize(), confidence_map.GetSize())}


def test_maps_cover_the_sensor_and_agree_with_the_points(captured):
    points, depth, confidence = captured["points"], captured["depth"], captured["confidence"]
    height, width = points.shape[:2]
    assert depth.shape == confidence.shape == (height, width)
    assert all((s.width, s.height) == (width, height) for s in captured["sizes"])
    valid = np.isfinite(points[:, :, 2])
    assert 0.2 < valid.mean() < 1.0  # shadows, and what the projector does not reach
    np.testing.assert_array_equal(depth[valid], points[:, :, 2][valid])
    assert np.isnan(depth[~valid]).all()
    assert (confidence[~valid] == 0).all()
    assert confidence.min() >= 0 and confidence.max() <= 1


def test_confidence_follows_the_fringe_signal(captured):
    points, confidence = captured["points"], captured["confidence"]
    centre = np.linalg.norm(points - [0, 0, 420], axis=2)
    on_sphere = np.abs(centre - 40) < 0.5
    on_box = (np.abs(points[:, :, 2] - 455) < 0.5)  # the dark box's front face
    assert on_sphere.sum() > 50 and on_box.sum() > 50
    # The bright sphere returns stronger fringes than the dark box.
    assert np.median(confidence[on_sphere]) > np.median(confidence[on_box])


def test_exact_depth_file_reloads_bit_for_bit(captured):
    assert captured["saved"][True]
    reloaded = np.load(captured["files"][True])
    assert reloaded.dtype == np.float64
    assert np.array_equal(reloaded, captured["depth"], equal_nan=True)


def test_png_depth_file_holds_whole_millimetres(captured):
    assert captured["saved"][False]
    millimetres = read_png(captured["files"][False])
    depth = captured["depth"]
    assert millimetres.dtype.itemsize == 2 and millimetres.shape == depth.shape
    valid = np.isfinite(depth)
    np.testing.assert_array_equal(millimetres[valid], np.round(depth[valid]).astype(np.uint16))
    assert (millimetres[~valid] == 0).all()


def test_views_taken_before_a_capture_show_the_next_one():
    with open_x1(SCENE) as camera:
        depth = np.asarray(camera.GetDepthMap())  # a view of the camera's own memory
        confidence = np.asarray(camera.GetConfidenceMap())
        assert np.isnan(depth).all() and (confidence == 0).all()
        capture(camera)
        assert np.isfinite(depth).mean() > 0.2 and confidence.max() > 0
        first = depth.copy()
        capture(camera)
        assert not np.array_equal(first, depth, equal_nan=True)  # new noise, same memory
