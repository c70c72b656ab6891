"""Buffer views of images, point maps, normals and the per-pixel maps."""

import subprocess
import sys

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support.threads import releases_gil

from PyQOB import ImageTypeEnum, PointMapTypeEnum, Size


@pytest.mark.parametrize(
    "image_type, shape, strides",
    [
        (ImageTypeEnum.Mono8, (480, 640), (640, 1)),
        (ImageTypeEnum.BGR8, (480, 640, 3), (1920, 3, 1)),
        (ImageTypeEnum.RGB8, (480, 640, 3), (1920, 3, 1)),
    ],
)
def test_image_view_layout(image_type, shape, strides):
    image = PyQOB.ImageCreate(image_type, Size(640, 480))
    view = memoryview(image)
    assert (view.format, view.itemsize, view.shape, view.strides) == ("B", 1, shape, strides)
    assert not view.readonly and view.c_contiguous
    # The channel count of a colour view is the byte count the SDK reports per pixel.
    assert view.nbytes == 640 * 480 * PyQOB.ImageTypeGetPixelSize(image_type)


@pytest.mark.parametrize("point_type", [PointMapTypeEnum.PointsOnly, PointMapTypeEnum.PointsNormals])
def test_point_map_and_normal_views_layout(point_type):
    point_map = PyQOB.PointMapCreate(point_type, Size(1280, 1024))
    normal = point_map.GetNormalDataPtr()
    views = [memoryview(point_map)] + ([memoryview(normal)] if normal.IsValid() else [])
    for view in views:
        assert (view.format, view.itemsize) == ("d", 8)
        assert view.shape == (1024, 1280, 3) and view.strides == (30720, 24, 8)
        assert not view.readonly


def test_asarray_shares_sdk_memory():
    image = PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(640, 480))
    first = np.asarray(image)
    first[10, 20] = 200
    second = np.asarray(image)
    assert second[10, 20] == 200 and np.shares_memory(first, second)
    point_map = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(4, 3))
    np.asarray(point_map)[2, 3] = (1.0, 2.0, 3.0)
    assert np.asarray(point_map)[2, 3].tolist() == [1.0, 2.0, 3.0]


def test_writes_through_views_reach_the_files(tmp_path):
    rng = np.random.default_rng(7)
    image = PyQOB.ImageCreate(ImageTypeEnum.BGR8, Size(33, 17))
    np.asarray(image)[...] = rng.integers(0, 256, (17, 33, 3))
    assert image.SaveImage(str(tmp_path / "image.png"))
    loaded = PyQOB.Image.CreateFromFile(str(tmp_path / "image.png"))
    assert np.array_equal(np.asarray(loaded), np.asarray(image))

    point_map = PyQOB.PointMapCreate(PointMapTypeEnum.PointsNormals, Size(5, 4))
    np.asarray(point_map)[...] = rng.normal(size=(4, 5, 3))
    np.asarray(point_map.GetNormalDataPtr())[...] = rng.normal(size=(4, 5, 3))
    assert point_map.Save(str(tmp_path / "points.ply"))
    loaded = PyQOB.PointMap.CreateFromFile(str(tmp_path / "points.ply"), Size(5, 4), PyQOB.Millimeter)
    assert np.array_equal(np.asarray(loaded), np.asarray(point_map))
    assert np.array_equal(np.asarray(loaded.GetNormalDataPtr()), np.asarray(point_map.GetNormalDataPtr()))


def test_each_export_asks_the_sdk_again():
    image = PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(8, 6))
    qob_emulator.clear_journal()
    assert memoryview(image).shape == (6, 8)
    assert memoryview(image).shape == (6, 8)
    assert qob_emulator.journal() == ["Image::GetSize()", "Image::GetType()", "Image::GetDataPtr()"] * 2
    # Once the image is gone the SDK reports no size, and the next export follows it.
    PyQOB.Image.Destroy(image)
    view = memoryview(image)
    assert view.ndim == 0 and view.nbytes == 0


def test_empty_image_view_does_not_ask_for_data():
    qob_emulator.clear_journal()
    view = memoryview(PyQOB.Image())
    assert (view.ndim, view.format, view.itemsize, view.nbytes) == (0, "", 0, 0)
    assert qob_emulator.journal() == ["Image::GetSize()", "Image::GetType()"]


@pytest.mark.parametrize(
    "make, shape",
    [
        (PyQOB.PointMap, (0, 0, 3)),
        (PyQOB.NormalData, (0, 0, 3)),
        (PyQOB.DepthMap, (0, 0)),
        (PyQOB.ConfidenceMap, (0, 0)),
        (PyQOB.CorrespondMap, (0, 0, 2)),
    ],
)
def test_objects_without_data_view_empty(make, shape):
    array = np.asarray(make())
    assert array.shape == shape and array.dtype == np.float64


def test_null_pointer_with_a_size_gives_an_empty_view():
    # A point map without normals reports its size but no normal pointer.
    normal = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(640, 480)).GetNormalDataPtr()
    assert not normal.IsValid() and normal.GetSize().width == 640
    view = memoryview(normal)
    assert (view.format, view.shape, view.nbytes) == ("d", (0, 0, 3), 0)
    assert np.asarray(normal).shape == (0, 0, 3)


def test_views_need_no_numpy():
    script = (
        "import sys; sys.modules['numpy'] = None\n"
        "import PyQOB\n"
        "image = PyQOB.ImageCreate(PyQOB.ImageTypeEnum.Mono8, PyQOB.Size(4, 3))\n"
        "view = memoryview(image); view[1, 2] = 9\n"
        "points = memoryview(PyQOB.PointMapCreate(PyQOB.PointsOnly, PyQOB.Size(4, 3)))\n"
        "print(view.shape, view[1, 2], points.shape, points.format, 'numpy' in sys.modules and sys.modules['numpy'])\n"
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "(3, 4) 9 (3, 4, 3) d None"


@pytest.mark.parametrize(
    "operation, export",
    [
        ("Image::GetSize", lambda: memoryview(PyQOB.Image())),
        ("PointMap::GetSize", lambda: memoryview(PyQOB.PointMap())),
        ("DepthMap::GetSize", lambda: memoryview(PyQOB.DepthMap())),
    ],
)
def test_exports_hold_the_gil(operation, export):
    assert not releases_gil(operation, export)
