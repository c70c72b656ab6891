"""TransformPointCloud (binding and emulator) and the binding of
GetTwoCameraTransformByCodedCircleMarker."""

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import CodedCircleMarkerType, PointMapTypeEnum, Size, TransformPointCloud
from support.threads import releases_gil

TRANSFORM = "TransformPointCloud"
TWO_CAMERAS = "GetTwoCameraTransformByCodedCircleMarker"
INVALID_ARGUMENT, INVALID_HANDLE, NOT_FOUND = -1, -2, -4


def rotation(axis, angle):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


R = rotation([1, 2, 3], 0.7)
T = np.array([10.0, -20.0, 500.0])


def last_error():
    return PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()


@pytest.fixture
def point_map():
    """A 4 x 3 point map with normals: random points, one NaN point, one partly NaN point."""
    rng = np.random.default_rng(5)
    pm = PyQOB.PointMapCreate(PointMapTypeEnum.PointsNormals, Size(4, 3))
    points = np.asarray(pm)
    points[...] = rng.normal(0, 300, points.shape)
    points[0, 1] = np.nan
    points[2, 3, 1] = np.nan
    normals = rng.normal(size=points.shape)
    np.asarray(pm.GetNormalDataPtr())[...] = normals / np.linalg.norm(normals, axis=2, keepdims=True)
    qob_emulator.clear_journal()
    return pm


def snapshot(pm):
    normals = pm.GetNormalDataPtr()
    return np.array(pm), (np.array(normals) if normals.IsValid() else None)


def expected_after(points, normals, rot, shift):
    valid = np.isfinite(points).all(axis=2)
    out_points, out_normals = points.copy(), None if normals is None else normals.copy()
    out_points[valid] = points[valid] @ rot.T + shift
    if normals is not None:
        out_normals[valid] = normals[valid] @ rot.T
    return out_points, out_normals


def assert_same(actual, expected):
    np.testing.assert_allclose(actual[0], expected[0], rtol=0, atol=1e-9)
    if expected[1] is not None:
        np.testing.assert_allclose(actual[1], expected[1], rtol=0, atol=1e-12)


# --- TransformPointCloud ------------------------------------------------------------------------


def test_points_move_and_normals_turn_in_place(point_map):
    before = snapshot(point_map)
    address = np.asarray(point_map).ctypes.data
    qob_emulator.clear_journal()
    assert TransformPointCloud(R, T, point_map) is None
    assert qob_emulator.journal() == [f"{TRANSFORM}(ptr, ptr, #1:1)"]
    after = snapshot(point_map)
    assert_same(after, expected_after(*before, R, T))
    assert np.isnan(after[0][0, 1]).all()
    np.testing.assert_array_equal(after[0][2, 3], before[0][2, 3])  # partly NaN: left as it was
    assert np.asarray(point_map).ctypes.data == address and point_map.IsValid()
    assert last_error() == (0, "")


def test_a_map_without_normals():
    pm = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(3, 2))
    np.asarray(pm)[...] = np.arange(18.0).reshape(2, 3, 3)
    TransformPointCloud(np.eye(3) * 2, [1, 2, 3], pm)
    np.testing.assert_array_equal(np.asarray(pm), np.arange(18.0).reshape(2, 3, 3) * 2 + [1, 2, 3])


@pytest.mark.parametrize("rot, shift", [
    (R.tolist(), T.tolist()),                             # nested lists
    (R.astype(np.float32), T.astype(np.float32)),         # cast to float64 arrays
    (R.ravel(), tuple(T)),                                # any shape: 9 values in C order
    (np.asfortranarray(R), T),                            # F-ordered: copied into C order
    (np.repeat(np.repeat(R, 2, 0), 2, 1)[::2, ::2], np.repeat(T, 2)[::2]),  # strided views
    (np.vstack([R, [[7, 7, 7]]]), np.append(T, 99.0)),    # longer arrays: the first values
], ids=["lists", "float32", "flat", "fortran", "strided", "longer"])
def test_arrays_reach_the_sdk_as_their_values_in_c_order(point_map, rot, shift):
    before = snapshot(point_map)
    expected_rot = np.asarray(rot, float).ravel()[:9].reshape(3, 3)
    expected_shift = np.asarray(shift, float)[:3]
    TransformPointCloud(rot, shift, point_map)
    assert_same(snapshot(point_map), expected_after(*before, expected_rot, expected_shift))


@pytest.mark.parametrize("rot, shift, held, needed", [
    (np.eye(3).ravel()[:8], T, 8, 9),
    (np.eye(2), T, 4, 9),
    (np.eye(3), T[:2], 2, 3),
    (np.eye(3), [], 0, 3),
    (np.eye(4)[::2, ::2], T, 4, 9),
    (None, T, 1, 9),  # NumPy makes None a one-element array
])
def test_short_arrays_are_refused_before_the_sdk(point_map, rot, shift, held, needed):
    before = snapshot(point_map)
    qob_emulator.clear_journal()
    with pytest.raises(ValueError, match=f"^{TRANSFORM}: the array holds {held} elements; "
                                         f"at least {needed} are needed$"):
        TransformPointCloud(rot, shift, point_map)
    assert qob_emulator.journal() == []
    assert_same(snapshot(point_map), before)


@pytest.mark.parametrize("args", [
    (np.eye(3), T, None), (np.eye(3), "t", "pm"), (np.eye(3), T, PyQOB.Image()),
], ids=["no-point-map", "text", "image"])
def test_arguments_that_do_not_convert_reach_no_sdk(point_map, args):
    args = tuple(point_map if isinstance(a, str) and a == "pm" else a for a in args)
    with pytest.raises(TypeError):
        TransformPointCloud(*args)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("rot, shift", [
    (np.full((3, 3), np.nan), T), (np.eye(3), [0, np.inf, 0]),
], ids=["nan-rotation", "infinite-translation"])
def test_a_motion_that_is_not_finite_changes_nothing(point_map, rot, shift):
    before = snapshot(point_map)
    TransformPointCloud(rot, shift, point_map)
    assert last_error() == (INVALID_ARGUMENT,
                            f"{TRANSFORM}: the rotation and translation must be finite")
    assert_same(snapshot(point_map), before)


@pytest.mark.parametrize("dead", ["never", "destroyed"])
def test_a_dead_point_map_is_reported(point_map, dead):
    if dead == "destroyed":
        PyQOB.PointMap.Destroy(point_map)
    target = point_map if dead == "destroyed" else PyQOB.PointMap()
    TransformPointCloud(R, T, target)
    assert last_error() == (INVALID_HANDLE, f"{TRANSFORM}: the handle names no live point map")


def test_untouched_leaves_the_points(point_map):
    before = snapshot(point_map)
    qob_emulator.inject(TRANSFORM, "untouched")
    TransformPointCloud(R, T, point_map)
    assert_same(snapshot(point_map), before)


def test_transform_releases_the_gil(point_map):
    assert releases_gil(TRANSFORM, lambda: TransformPointCloud(R, T, point_map))


# --- GetTwoCameraTransformByCodedCircleMarker -----------------------------------------------------


@pytest.fixture
def pair():
    """Two point maps and two images: #1:1 and #2:1 of each kind."""
    maps = [PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(8, 6)) for _ in range(2)]
    images = [PyQOB.ImageCreate(PyQOB.ImageTypeEnum.Mono8, Size(8, 6)) for _ in range(2)]
    qob_emulator.clear_journal()
    return maps[0], images[0], maps[1], images[1]


def check_result(result, code):
    assert type(result) is tuple and len(result) == 3
    assert type(result[0]) is int and result[0] == code
    for array, shape in ((result[1], (3, 3)), (result[2], (3,))):
        assert type(array) is np.ndarray and array.dtype == np.float64 and array.shape == shape
        assert array.flags.c_contiguous and array.flags.owndata
        assert (array == 0.0).all()


@pytest.mark.parametrize("answer, code", [
    ("untouched", NOT_FOUND), ("result=0", 0), ("result=1 untouched", 1), ("result=-9", -9),
])
def test_two_camera_result_always_has_full_arrays(pair, answer, code):
    qob_emulator.inject(TWO_CAMERAS, answer)
    check_result(PyQOB.GetTwoCameraTransformByCodedCircleMarker(*pair, CodedCircleMarkerType()), code)
    assert qob_emulator.journal() == [
        f"{TWO_CAMERAS}(#1:1, #1:1, #2:1, #2:1, CodedCircleMarkerType, ptr, ptr)"]


def test_two_camera_transform_of_blank_images_finds_no_common_markers(pair):
    check_result(PyQOB.GetTwoCameraTransformByCodedCircleMarker(*pair, CodedCircleMarkerType()),
                 NOT_FOUND)
    assert last_error() == (
        NOT_FOUND, f"{TWO_CAMERAS}: 0 markers are common to both images; at least 3 are needed")


@pytest.mark.parametrize("position, noun", [(0, "point map"), (1, "image"), (2, "point map"),
                                            (3, "image")])
def test_two_camera_arguments_are_checked(pair, position, noun):
    args = list(pair)
    args[position] = type(args[position])()
    check_result(PyQOB.GetTwoCameraTransformByCodedCircleMarker(*args, CodedCircleMarkerType()),
                 INVALID_HANDLE)
    assert last_error() == (INVALID_HANDLE, f"{TWO_CAMERAS}: the handle names no live {noun}")


def test_two_camera_marker_type_is_checked(pair):
    marker_type = CodedCircleMarkerType()
    marker_type.r1_to_r0_ratio = 0.5
    check_result(PyQOB.GetTwoCameraTransformByCodedCircleMarker(*pair, marker_type),
                 INVALID_ARGUMENT)
    assert PyQOB.GetLastErrorMessage().startswith(f"{TWO_CAMERAS}: marker type r1_to_r0_ratio")


@pytest.mark.parametrize("position", range(5))
def test_two_camera_none_arguments_reach_no_sdk(pair, position):
    args = list(pair) + [CodedCircleMarkerType()]
    args[position] = None
    with pytest.raises(TypeError):
        PyQOB.GetTwoCameraTransformByCodedCircleMarker(*args)
    assert qob_emulator.journal() == []


def test_two_camera_transform_releases_the_gil(pair):
    assert releases_gil(
        TWO_CAMERAS,
        lambda: PyQOB.GetTwoCameraTransformByCodedCircleMarker(*pair, CodedCircleMarkerType()))
