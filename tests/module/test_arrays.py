"""The helpers for NumPy array arguments and results, through the array probe (a small module
built from tests/native/array_probe.cpp with the module's own header), and the module's first
use of NumPy."""

import importlib.util
import subprocess
import sys

import numpy as np
import pytest

from support.native import probe_path


@pytest.fixture(scope="module")
def probe():
    found = importlib.util.spec_from_file_location("array_probe", probe_path("array_probe"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


WEIGHTED = sum(v * (i + 1) for i, v in enumerate(range(16)))


def test_signature_shows_the_dtype(probe):
    assert probe.read16.__doc__.startswith("read16(arg0: numpy.ndarray[numpy.float64]) -> tuple")
    assert probe.read4.__doc__.startswith("read4(arg0: numpy.ndarray[numpy.uint8]) -> tuple")


def test_matching_array_is_passed_without_copy(probe):
    values = np.arange(16.0)
    assert probe.read16(values) == (WEIGHTED, True, False)
    assert probe.seen() == values.ctypes.data
    pixels = np.arange(12, dtype=np.uint8).reshape(3, 4)
    assert probe.read4(pixels) == (2, 3, 3)
    assert probe.seen() == pixels.ctypes.data


@pytest.mark.parametrize(
    "values",
    [list(range(16)), tuple(range(16)), np.arange(16, dtype=np.float32), np.arange(16, dtype=np.int64)],
)
def test_other_inputs_are_cast(probe, values):
    assert probe.read16(values)[0] == WEIGHTED


def test_non_contiguous_arrays_are_copied_in_c_order(probe):
    matrix = np.arange(16.0).reshape(4, 4)
    assert probe.read16(matrix.T)[0] == sum(v * (i + 1) for i, v in enumerate(matrix.T.ravel()))
    assert probe.read16(np.arange(32.0)[::2])[0] == sum(v * (i + 1) for i, v in enumerate(range(0, 32, 2)))
    pixels = np.arange(12, dtype=np.uint8).reshape(3, 4)[:, ::-1]
    assert probe.read4(pixels) == (2, 3, 0)


@pytest.mark.parametrize(
    "call, values, held",
    [
        ("read16", np.arange(15.0), 15),
        ("read16", np.arange(40.0)[::3][:10], 10),
        ("read16", np.zeros((0, 16)), 0),
        ("read4", np.zeros(3, np.uint8), 3),
    ],
)
def test_short_arrays_are_refused(probe, call, values, held):
    needed = 16 if call == "read16" else 4
    with pytest.raises(ValueError, match=f"^{call}: the array holds {held} elements; at least {needed} are needed$"):
        getattr(probe, call)(values)


def test_unconvertible_input_is_a_type_error(probe):
    with pytest.raises(TypeError):
        probe.read16("sixteen")


def test_results_are_new_c_contiguous_arrays(probe):
    matrix, vector = probe.results()
    assert matrix.tolist() == [[1, 2, 3], [4, 5, 6], [7, 8, 9]] and vector.tolist() == [10, 11, 12]
    for array in (matrix, vector):
        assert array.dtype == np.float64 and array.flags.c_contiguous and array.flags.owndata
    assert matrix.strides == (24, 8) and vector.strides == (8,)


# The NumPy C interface is loaded on the first array argument. NumPy 2 moved the module that
# offers it and warns on some ways of reaching the old one; warnings turned into errors (as many
# test set-ups do) would make that first call fail.
FIRST_USE = """
import numpy, PyQOB
pm = PyQOB.PointMapCreate(PyQOB.PointsOnly, PyQOB.Size(2, 1))
numpy.asarray(pm)[...] = [[[1, 2, 3], [4, 5, 6]]]
PyQOB.TransformPointCloud(numpy.eye(3, dtype=numpy.float32), [10, 20, 30], pm)
no_map, no_image = PyQOB.PointMap(), PyQOB.Image()
_, rotation, translation = PyQOB.GetTwoCameraTransformByCodedCircleMarker(
    no_map, no_image, no_map, no_image, PyQOB.CodedCircleMarkerType())
print(numpy.asarray(pm).tolist(), rotation.strides, translation.strides)
"""


def test_first_array_use_raises_no_warning():
    out = subprocess.run([sys.executable, "-W", "error", "-c", FIRST_USE], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "[[[11.0, 22.0, 33.0], [14.0, 25.0, 36.0]]] (24, 8) (8,)"
