"""Coded circle markers as a binding: the two records, the two DetectCodedCircleMarker overloads,
what they hand the SDK (through the journal), the detection buffer and the GIL. The detector's
own results are tested with the detector."""

import ctypes
import operator
import re
import threading
import time

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import CodedCircleMarker, CodedCircleMarkerType, DetectCodedCircleMarker, Size
from support.records import record_address, record_bytes, record_field
from support.threads import releases_gil, releases_gil_without_sdk, run_concurrently

DETECT = "DetectCodedCircleMarker"
INVALID_ARGUMENT, INVALID_HANDLE = -1, -2


def handle_words(obj):
    return tuple((ctypes.c_uint32 * 2).from_buffer_copy(record_bytes(obj, 8)))


def image_named(words):
    """An Image object holding the handle #w0:w1, to look at an image the module made itself."""
    image = PyQOB.Image()
    ctypes.memmove(record_address(image), (ctypes.c_uint32 * 2)(*words), 8)
    return image


def last_error():
    return PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()


def transient_lines(type_value, size="640x480", handle="#1:1"):
    return [f"Image::Create({type_value}, {size}, ptr, false)",
            f"{DETECT}({handle}, CodedCircleMarkerType, ptr, ptr)",
            f"Image::Destroy({handle}, true)"]


@pytest.fixture
def image():
    img = PyQOB.ImageCreate(PyQOB.ImageTypeEnum.Mono8, Size(64, 48))
    qob_emulator.clear_journal()
    return img


# --- the records ------------------------------------------------------------------------------


@pytest.mark.parametrize("cls, fields", [
    (CodedCircleMarkerType, {"N": 12, "r1_to_r0_ratio": 2.0, "r2_to_r0_ratio": 3.0}),
    (CodedCircleMarker, {"x": 0.0, "y": 0.0, "code": 0}),
])
def test_record_defaults_and_attribute_order(cls, fields):
    record = cls()
    assert [n for n in vars(cls) if not n.startswith("_")] == list(fields)
    for name, value in fields.items():
        assert getattr(record, name) == value
        assert type(getattr(record, name)) is type(value)


def test_records_are_laid_out_as_the_sdk_reads_them():
    marker_type = CodedCircleMarkerType()
    marker_type.N, marker_type.r1_to_r0_ratio, marker_type.r2_to_r0_ratio = -5, 1.25, 7.5
    assert record_field(marker_type, ctypes.c_int32, 0) == -5
    assert record_field(marker_type, ctypes.c_double, 8) == 1.25
    assert record_field(marker_type, ctypes.c_double, 16) == 7.5
    marker = CodedCircleMarker()
    marker.x, marker.y, marker.code = 10.5, -3.25, 2**31 - 1
    assert record_field(marker, ctypes.c_double * 2, 0) == [10.5, -3.25]
    assert record_field(marker, ctypes.c_int32, 16) == 2**31 - 1


@pytest.mark.parametrize("cls, name, value, stored", [
    (CodedCircleMarkerType, "N", 7, 7),
    (CodedCircleMarkerType, "N", -2**31, -2**31),
    (CodedCircleMarkerType, "N", np.int64(9), 9),
    (CodedCircleMarkerType, "r1_to_r0_ratio", 4, 4.0),
    (CodedCircleMarkerType, "r2_to_r0_ratio", np.float32(2.5), 2.5),
    (CodedCircleMarker, "x", -1, -1.0),
    (CodedCircleMarker, "y", 1e300, 1e300),
    (CodedCircleMarker, "code", True, 1),
])
def test_attribute_writes_convert(cls, name, value, stored):
    record = cls()
    setattr(record, name, value)
    assert getattr(record, name) == stored
    assert type(getattr(record, name)) is type(getattr(cls(), name))


@pytest.mark.parametrize("cls, name, value", [
    (CodedCircleMarkerType, "N", 2**31),
    (CodedCircleMarkerType, "N", -2**31 - 1),
    (CodedCircleMarkerType, "N", 3.5),
    (CodedCircleMarkerType, "N", "12"),
    (CodedCircleMarkerType, "r1_to_r0_ratio", "2"),
    (CodedCircleMarker, "code", 2**32),
    (CodedCircleMarker, "x", None),
])
def test_attribute_writes_that_do_not_convert_leave_the_field(cls, name, value):
    record = cls()
    before = getattr(record, name)
    with pytest.raises(TypeError):
        setattr(record, name, value)
    assert getattr(record, name) == before


@pytest.mark.parametrize("cls, name, value", [
    (CodedCircleMarkerType, "N", 5), (CodedCircleMarkerType, "r2_to_r0_ratio", 4.0),
    (CodedCircleMarker, "code", 3), (CodedCircleMarker, "x", 1.0),
])
def test_constructors_release_the_gil_and_attributes_hold_it(cls, name, value):
    assert releases_gil_without_sdk(cls)
    record = cls()
    assert not releases_gil_without_sdk(operator.attrgetter(name), record)
    assert not releases_gil_without_sdk(setattr, record, name, value)


# --- registration and overloads ---------------------------------------------------------------


def test_registered_in_order_after_the_cameras():
    names = list(vars(PyQOB))
    order = ["X1", "CodedCircleMarkerType", "CodedCircleMarker", DETECT,
             "GetTwoCameraTransformByCodedCircleMarker", "TransformPointCloud"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)


def test_overloads_image_first_then_array():
    lines = [l for l in DetectCodedCircleMarker.__doc__.splitlines() if re.match(r"\d\. ", l)]
    assert lines == [
        "1. DetectCodedCircleMarker(arg0: PyQOB.Image, arg1: PyQOB.CodedCircleMarkerType) "
        "-> List[PyQOB.CodedCircleMarker]",
        "2. DetectCodedCircleMarker(arg0: numpy.ndarray[numpy.uint8], "
        "arg1: PyQOB.CodedCircleMarkerType) -> List[PyQOB.CodedCircleMarker]",
    ]


def test_an_image_is_searched_as_it_is(image):
    assert DetectCodedCircleMarker(image, CodedCircleMarkerType()) == []
    assert qob_emulator.journal() == [f"{DETECT}(#1:1, CodedCircleMarkerType, ptr, ptr)"]


@pytest.mark.parametrize("pixels, type_value", [
    (np.zeros((480, 640), np.uint8), 1),
    (np.zeros((480, 640, 1), np.uint8), 1),
    (np.zeros((480, 640, 3), np.uint8), 3),
    (np.zeros((480, 640)), 1),  # float64: cast to uint8 in the conversion pass
    (np.zeros((480, 640, 3), np.int32), 3),
    (np.zeros((480, 640), bool), 1),
    ([[0] * 640] * 480, 1),
], ids=["mono", "mono-1-channel", "bgr", "float64", "int32-bgr", "bool", "nested-list"])
def test_arrays_become_a_transient_image(pixels, type_value):
    assert DetectCodedCircleMarker(pixels, CodedCircleMarkerType()) == []
    assert qob_emulator.journal() == transient_lines(type_value)


@pytest.mark.parametrize("shape", [(640,), (), (2, 3, 4, 1), (48, 64, 2), (48, 64, 4), (0, 64),
                                   (48, 0), (0, 0, 3)])
def test_arrays_of_other_shapes_are_refused_before_the_sdk(shape):
    with pytest.raises(ValueError, match=rf"^{DETECT}: .*; got shape \("):
        DetectCodedCircleMarker(np.zeros(shape, np.uint8), CodedCircleMarkerType())
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("args", [
    (None, CodedCircleMarkerType()),
    (np.zeros((4, 4), np.uint8), None),
    ("pixels", CodedCircleMarkerType()),
], ids=["no-image", "no-type", "text"])
def test_arguments_that_do_not_convert_reach_no_sdk(args):
    with pytest.raises(TypeError):
        DetectCodedCircleMarker(*args)
    assert qob_emulator.journal() == []


# --- the transient image ----------------------------------------------------------------------


def _inspect_transient(pixels, marker_type):
    """Runs a detection over pixels on another thread, slowed down in the SDK, and looks at the
    transient image (the first handle after a reset) while it exists."""
    qob_emulator.inject(DETECT, "delay_ms=1500")
    results = []
    worker = threading.Thread(target=lambda: results.append(DetectCodedCircleMarker(pixels, marker_type)))
    worker.start()
    while not any(line.startswith(DETECT) for line in qob_emulator.journal()):
        time.sleep(0.005)
    transient = image_named((1, 1))
    seen = (transient.IsValid(), transient.GetType(), transient.GetSize(), np.array(transient),
            np.asarray(transient).ctypes.data)
    worker.join()
    assert results == [[]]
    assert not transient.IsValid()  # destroyed after the detection
    return seen


def test_transient_image_lies_over_the_array_itself():
    pixels = np.random.default_rng(3).integers(0, 256, (48, 64, 3), dtype=np.uint8)
    valid, image_type, size, content, address = _inspect_transient(pixels, CodedCircleMarkerType())
    assert valid and image_type == PyQOB.ImageTypeEnum.BGR8
    assert (size.width, size.height) == (64, 48)
    assert address == pixels.ctypes.data
    np.testing.assert_array_equal(content, pixels)


def test_non_contiguous_arrays_are_searched_as_a_c_ordered_copy():
    base = np.random.default_rng(4).integers(0, 256, (64, 96), dtype=np.uint8)
    pixels = base[::2, ::-1].T  # (96, 32), neither C- nor F-contiguous
    valid, image_type, size, content, address = _inspect_transient(pixels, CodedCircleMarkerType())
    assert valid and image_type == PyQOB.ImageTypeEnum.Mono8
    assert (size.width, size.height) == (32, 96)
    assert address != base.ctypes.data
    np.testing.assert_array_equal(content, pixels)


def test_transient_images_do_not_accumulate():
    pixels = np.zeros((8, 8), np.uint8)
    for _ in range(10):
        DetectCodedCircleMarker(pixels, CodedCircleMarkerType())
    # Each transient took the same slot and ended, so the next image reuses it once more.
    assert handle_words(PyQOB.ImageCreate(PyQOB.ImageTypeEnum.Mono8, Size(2, 2))) == (1, 11)


def test_transient_images_on_many_threads():
    def work(i):
        pixels = np.full((16 + i, 24, 3), i, np.uint8)
        for _ in range(20):
            assert DetectCodedCircleMarker(pixels, CodedCircleMarkerType()) == []

    run_concurrently(work, 6)
    lines = qob_emulator.journal()
    assert sum(l.startswith("Image::Create") for l in lines) == 120
    assert sum(l.startswith("Image::Destroy") for l in lines) == 120
    fresh = PyQOB.ImageCreate(PyQOB.ImageTypeEnum.Mono8, Size(2, 2))
    assert handle_words(fresh)[0] <= 6  # no more slots than detections at once


def test_the_detection_error_outlives_the_transient_image():
    bad = CodedCircleMarkerType()
    bad.N = 0
    assert DetectCodedCircleMarker(np.zeros((8, 8), np.uint8), bad) == []
    code, message = last_error()
    assert code == INVALID_ARGUMENT
    assert message.startswith(f"{DETECT}: marker type N is 0")
    qob_emulator.inject(DETECT, 'error=-42 message="injected"')
    DetectCodedCircleMarker(np.zeros((8, 8), np.uint8), CodedCircleMarkerType())
    assert last_error() == (-42, "injected")


# --- the detection buffer ---------------------------------------------------------------------


def pixels_or_image(kind):
    if kind == "image":
        return PyQOB.ImageCreate(PyQOB.ImageTypeEnum.Mono8, Size(16, 16))
    return np.zeros((16, 16), np.uint8)


@pytest.mark.parametrize("kind", ["image", "array"])
@pytest.mark.parametrize("answer, expected", [
    ("count=5", 5), ("count=1000", 1000), ("count=2000", 1000), ("count=4294967295", 1000),
    ("count=0", 0), ("untouched", 0), ("untouched count=7", 0), ("result=-3 count=2", 2),
])
def test_reported_count_gives_preset_records(kind, answer, expected):
    target = pixels_or_image(kind)
    qob_emulator.inject(DETECT, answer)
    markers = DetectCodedCircleMarker(target, CodedCircleMarkerType())
    assert type(markers) is list and len(markers) == expected
    assert all(type(m) is CodedCircleMarker for m in markers)
    assert {(m.x, m.y, m.code) for m in markers} <= {(0.0, 0.0, 0)}
    assert len({id(m) for m in markers}) == expected


def test_result_records_are_independent_copies():
    qob_emulator.inject(DETECT, "count=2")
    first, second = DetectCodedCircleMarker(np.zeros((4, 4), np.uint8), CodedCircleMarkerType())
    first.code = 99
    assert second.code == 0


# --- what the SDK reports ---------------------------------------------------------------------


def test_a_dead_image_is_reported(image):
    PyQOB.Image.Destroy(image)
    assert DetectCodedCircleMarker(image, CodedCircleMarkerType()) == []
    assert last_error() == (INVALID_HANDLE, f"{DETECT}: the handle names no live image")


@pytest.mark.parametrize("field, value, reason", [
    ("N", 3, "marker type N is 3, not between 4 and 24"),
    ("N", 25, "marker type N is 25, not between 4 and 24"),
    ("r1_to_r0_ratio", 1.0, "marker type r1_to_r0_ratio must be greater than 1"),
    ("r2_to_r0_ratio", 2.0, "marker type r2_to_r0_ratio must be greater than r1_to_r0_ratio"),
    ("r2_to_r0_ratio", float("nan"), "marker type ratios must be finite"),
])
def test_a_bad_marker_type_is_reported(image, field, value, reason):
    marker_type = CodedCircleMarkerType()
    setattr(marker_type, field, value)
    assert DetectCodedCircleMarker(image, marker_type) == []
    assert last_error() == (INVALID_ARGUMENT, f"{DETECT}: {reason}")


def test_a_good_detection_clears_the_error(image):
    PyQOB.Image.Destroy(PyQOB.Image())
    assert PyQOB.GetLastError() == INVALID_HANDLE
    DetectCodedCircleMarker(image, CodedCircleMarkerType())
    assert last_error() == (0, "")


# --- the GIL ----------------------------------------------------------------------------------


@pytest.mark.parametrize("kind", ["image", "array"])
def test_detection_releases_the_gil(kind):
    target = pixels_or_image(kind)
    assert releases_gil(DETECT, lambda: DetectCodedCircleMarker(target, CodedCircleMarkerType()))


def test_markers_drawn_in_an_array_and_in_an_image_are_found_through_the_sdk():
    from support import marker_drawing as md

    family = (12, 2.0, 3.0)
    h = md.board_view(900.0, (319.5, 239.5), 400.0, tilt_deg=20.0, spin_deg=10.0)
    codes = [1, 5, 23, 91]
    places = [(-30.0, -20.0), (30.0, -20.0), (-30.0, 20.0), (30.0, 20.0)]
    pixels = md.render((480, 640), h, [(x, y, c) for (x, y), c in zip(places, codes)], family, 4.0,
                       noise=0.02)
    expected = md.project(h, np.array(places))
    by_array = PyQOB.DetectCodedCircleMarker(pixels, PyQOB.CodedCircleMarkerType())
    image = PyQOB.ImageCreate(PyQOB.Mono8, PyQOB.Size(640, 480))
    np.asarray(image)[...] = pixels
    by_image = PyQOB.DetectCodedCircleMarker(image, PyQOB.CodedCircleMarkerType())
    PyQOB.ImageDestroy(image, True)
    for found in (by_array, by_image):
        assert sorted(m.code for m in found) == sorted(codes)
        for m in found:
            x, y = expected[codes.index(m.code)]
            assert abs(m.x - x) < 0.1 and abs(m.y - y) < 0.1


def test_an_unreadable_family_is_refused_with_its_reason():
    marker_type = PyQOB.CodedCircleMarkerType()
    marker_type.r2_to_r0_ratio = 1.5
    assert PyQOB.DetectCodedCircleMarker(np.zeros((64, 64), np.uint8), marker_type) == []
    assert PyQOB.GetLastError() == -1
    assert "DetectCodedCircleMarker: " in PyQOB.GetLastErrorMessage()
