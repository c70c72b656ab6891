"""The tool bindings as bindings: Compensator_FixedMarkers, GetExternalCameraExtrinsicMatrix,
GetExternalCameraPointMap and both TestAccuracy overloads. What they hand the SDK is read from the
journal, and what they make of its answers is driven by injected answers; what the tools compute
is tested with the tools."""

import ctypes
import gc

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import (Compensator_FixedMarkers, GetExternalCameraExtrinsicMatrix,
                   GetExternalCameraPointMap, PointMapTypeEnum, Size, TestAccuracy)
from support.records import record_bytes
from support.threads import releases_gil

CONSTRUCTOR = "Compensator_FixedMarkers::Compensator_FixedMarkers"
DESTRUCTOR = "Compensator_FixedMarkers::~Compensator_FixedMarkers"
INITIALIZE = "Compensator_FixedMarkers::Initialize"
UPDATE = "Compensator_FixedMarkers::Update"
APPLY = "Compensator_FixedMarkers::Apply"
EXTRINSIC = "GetExternalCameraExtrinsicMatrix"
EXTERNAL_MAP = "GetExternalCameraPointMap"
ACCURACY = "TestAccuracy"

WIDTH, HEIGHT = 8, 6
K = [500.0, 0.0, 3.5, 0.0, 500.0, 2.5, 0.0, 0.0, 1.0]
DIST = [0.0] * 5
IDENTITY = [float(v) for v in np.eye(4).ravel()]
TINY = 1e-46  # positive as a double, 0.0 once narrowed to float32
INT32_OUT_OF_RANGE = [2**31, -2**31 - 1]


def handle(obj):
    """The handle an Image or PointMap object holds, as the journal writes it."""
    return "#{}:{}".format(*(ctypes.c_uint32 * 2).from_buffer_copy(record_bytes(obj, 8)))


def last_error():
    return PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()


def with_view(args, view):
    """args with the stand-ins "<image>" and "<map>" replaced by the view's objects."""
    image, point_map = view
    stand_ins = {"<image>": image, "<map>": point_map}
    return [stand_ins.get(a, a) if isinstance(a, str) else a for a in args]


def new_view():
    return (PyQOB.ImageCreate(PyQOB.Mono8, Size(WIDTH, HEIGHT)),
            PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(WIDTH, HEIGHT)))


@pytest.fixture
def view():
    """One image and one point map (#1:1 each); the journal starts empty."""
    made = new_view()
    qob_emulator.clear_journal()
    return made


@pytest.fixture
def compensator(view):
    made = Compensator_FixedMarkers()
    qob_emulator.clear_journal()
    return made


# --- Compensator_FixedMarkers -----------------------------------------------------------------


def test_sdk_object_is_built_once_and_ended_once_with_its_last_reference():
    first = Compensator_FixedMarkers()
    second = Compensator_FixedMarkers()
    assert qob_emulator.journal() == [f"{CONSTRUCTOR}()"] * 2
    alias = first
    del first
    gc.collect()
    assert qob_emulator.journal() == [f"{CONSTRUCTOR}()"] * 2
    del alias
    assert qob_emulator.journal() == [f"{CONSTRUCTOR}()"] * 2 + [f"{DESTRUCTOR}()"]
    second.__init__()  # pybind11 ignores a second __init__: no SDK object is built over the first
    del second
    gc.collect()
    assert qob_emulator.journal() == [f"{CONSTRUCTOR}()"] * 2 + [f"{DESTRUCTOR}()"] * 2


@pytest.mark.parametrize("call", [
    lambda c, pm, img: c.Initialize(pm, img, 3),
    lambda c, pm, img: c.Update(pm, img),
    lambda c, pm, img: c.Apply(pm),
], ids=["Initialize", "Update", "Apply"])
def test_an_object_never_initialised_reaches_no_sdk(view, call):
    image, point_map = view
    bare = Compensator_FixedMarkers.__new__(Compensator_FixedMarkers)
    with pytest.raises(TypeError, match=r"never initialised"):
        call(bare, point_map, image)
    del bare
    gc.collect()
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("answer, expected", [("result=7", 7), ("result=-3", -3), ("result=0", 0),
                                              ("result=1", 1), ("result=-2147483648", -2**31)])
def test_initialize_returns_the_sdk_integer_unchanged(compensator, view, answer, expected):
    image, point_map = view
    if answer:
        qob_emulator.inject(INITIALIZE, answer)
    result = compensator.Initialize(point_map, image, 12)
    assert type(result) is int and result == expected
    assert qob_emulator.journal() == [f"{INITIALIZE}(#1:1, #1:1, 12)"]


@pytest.mark.parametrize("count", [0, 3, -1, 2**31 - 1, -2**31, np.int64(5), True])
def test_initialize_passes_the_count_as_int32(compensator, view, count):
    image, point_map = view
    compensator.Initialize(point_map, image, count)
    assert qob_emulator.journal() == [f"{INITIALIZE}(#1:1, #1:1, {int(count)})"]


@pytest.mark.parametrize("count", INT32_OUT_OF_RANGE + [2.0, "3", None])
def test_initialize_refuses_counts_that_are_no_int32(compensator, view, count):
    image, point_map = view
    with pytest.raises(TypeError):
        compensator.Initialize(point_map, image, count)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("answer, ok", [("result=1 untouched", True), ("result=-1 untouched", True),
                                        ("result=0", False), (None, False)])
def test_update_value_starts_at_zero(compensator, view, answer, ok):
    image, point_map = view
    if answer:
        qob_emulator.inject(UPDATE, answer)
    result = compensator.Update(point_map, image)
    assert type(result) is tuple and result == (ok, 0.0)
    assert type(result[0]) is bool and type(result[1]) is float
    assert qob_emulator.journal() == [f"{UPDATE}(#1:1, #1:1, out)"]


@pytest.mark.parametrize("answer, ok", [("result=1", True), ("result=7", True), ("result=0", False),
                                        (None, False)])
def test_apply_returns_a_new_point_map_holding_the_same_handle(compensator, view, answer, ok):
    _, point_map = view
    point_map = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(2, 2))  # #2:1
    qob_emulator.clear_journal()
    if answer:
        qob_emulator.inject(APPLY, answer)
    result = compensator.Apply(point_map)
    again = compensator.Apply(point_map)
    assert type(result) is tuple and result[0] is ok
    assert type(result[1]) is PyQOB.PointMap
    assert len({id(point_map), id(result[1]), id(again[1])}) == 3
    assert handle(result[1]) == handle(again[1]) == handle(point_map) == "#2:1"
    assert qob_emulator.journal() == [f"{APPLY}(#2:1)"] * 2


@pytest.mark.parametrize("call", [
    lambda c, pm, img: c.Initialize(None, img, 1),
    lambda c, pm, img: c.Initialize(pm, None, 1),
    lambda c, pm, img: c.Initialize(img, pm, 1),
    lambda c, pm, img: c.Update(None, img),
    lambda c, pm, img: c.Update(pm, None),
    lambda c, pm, img: c.Apply(None),
    lambda c, pm, img: c.Apply(img),
    lambda c, pm, img: Compensator_FixedMarkers.Update(None, pm, img),
    lambda c, pm, img: Compensator_FixedMarkers.Apply(None, pm),
], ids=["init-no-map", "init-no-image", "init-swapped", "update-no-map", "update-no-image",
        "apply-no-map", "apply-image", "update-no-self", "apply-no-self"])
def test_arguments_that_do_not_convert_reach_no_sdk(compensator, view, call):
    image, point_map = view
    with pytest.raises(TypeError):
        call(compensator, point_map, image)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("operation, call", [
    (CONSTRUCTOR, lambda c, pm, img: Compensator_FixedMarkers()),
    (INITIALIZE, lambda c, pm, img: c.Initialize(pm, img, 4)),
    (UPDATE, lambda c, pm, img: c.Update(pm, img)),
    (APPLY, lambda c, pm, img: c.Apply(pm)),
], ids=["constructor", "Initialize", "Update", "Apply"])
def test_compensator_releases_the_gil(compensator, view, operation, call):
    image, point_map = view
    assert releases_gil(operation, lambda: call(compensator, point_map, image))


def test_the_destructor_keeps_the_reason_an_earlier_call_failed(view):
    image, point_map = view
    compensator = Compensator_FixedMarkers()  # not a fixture's, which pytest would keep alive
    qob_emulator.inject(INITIALIZE, 'result=-5 error=-5 message="kept"')
    assert compensator.Initialize(point_map, image, 4) == -5
    del compensator
    gc.collect()
    assert qob_emulator.journal()[-1] == f"{DESTRUCTOR}()"
    assert last_error() == (-5, "kept")


# --- GetExternalCameraExtrinsicMatrix ---------------------------------------------------------


@pytest.fixture
def views():
    """Three images and point maps, #1:1 to #3:1 of each."""
    made = [new_view() for _ in range(3)]
    qob_emulator.clear_journal()
    return made


def mask(width=WIDTH, height=HEIGHT):
    return np.full((height, width), 255, np.uint8)


def extrinsic_call(views, masks=None, width=WIDTH, height=HEIGHT, camera=K, dist=DIST):
    masks = masks or [mask()] * 3
    args = [a for (image, point_map), m in zip(views, masks) for a in (image, point_map, m)]
    return GetExternalCameraExtrinsicMatrix(*args, width, height, camera, dist)


def extrinsic_line(width=WIDTH, height=HEIGHT, camera="ptr", dist="ptr"):
    return (f"{EXTRINSIC}(#1:1, #1:1, ptr, #2:1, #2:1, ptr, #3:1, #3:1, ptr, {width}, {height}, "
            f"{camera}, {dist}, ptr, out)")


def assert_no_extrinsic(result, ok=False):
    assert type(result) is tuple and len(result) == 3
    assert result[0] is ok
    assert type(result[1]) is list and len(result[1]) == 16
    assert all(type(v) is float and v == 0.0 for v in result[1])
    assert type(result[2]) is float and result[2] == 0.0


@pytest.mark.parametrize("camera, dist", [(K, DIST), ([], DIST), (K, []), ([], []),
                                          (K + [7.0], DIST + [1.0, 2.0])],
                         ids=["both", "no-camera", "no-distortion", "neither", "longer"])
def test_extrinsic_lists_reach_the_sdk_as_pointers_or_null(views, camera, dist):
    extrinsic_call(views, camera=camera, dist=dist)
    assert qob_emulator.journal() == [extrinsic_line(camera="ptr" if camera else "null",
                                                     dist="ptr" if dist else "null")]


@pytest.mark.parametrize("width, height", [(WIDTH, HEIGHT), (1, 1), (0, 0), (-5, 7), (3, -2),
                                           (-2**31, -2**31)])
def test_extrinsic_sizes_pass_through(views, width, height):
    extrinsic_call(views, masks=[mask()] * 3, width=width, height=height)
    assert qob_emulator.journal() == [extrinsic_line(width, height)]


@pytest.mark.parametrize("camera, dist, refused", [
    (K[:8], DIST, "camera matrix list holds 8 values; 9"),
    (K[:1], DIST, "camera matrix list holds 1 values; 9"),
    (K, DIST[:4], "distortion list holds 4 values; 5"),
    ([], DIST[:4], "distortion list holds 4 values; 5"),
])
def test_extrinsic_short_lists_are_refused_before_the_sdk(views, camera, dist, refused):
    with pytest.raises(ValueError, match=f"^{EXTRINSIC}: the {refused} are needed$"):
        extrinsic_call(views, camera=camera, dist=dist)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("masks", [
    [mask() > 0] * 3,
    [[[1] * WIDTH] * HEIGHT] * 3,
    [np.ones(WIDTH * HEIGHT, np.float32)] * 3,
    [np.zeros((HEIGHT + 1, WIDTH, 3), np.uint8)] * 3,
    [np.zeros((2 * HEIGHT, 2 * WIDTH), np.uint8)[::2, ::2]] * 3,
    [np.zeros((WIDTH, HEIGHT), np.uint8).T] * 3,
], ids=["bool", "nested-list", "float32", "larger", "strided", "transposed"])
def test_extrinsic_masks_in_any_form_numpy_converts_reach_the_sdk(views, masks):
    assert_no_extrinsic(extrinsic_call(views, masks=masks))
    assert qob_emulator.journal() == [extrinsic_line()]


@pytest.mark.parametrize("short, held", [
    (np.zeros(WIDTH * HEIGHT - 1, np.uint8), WIDTH * HEIGHT - 1),
    (np.zeros((HEIGHT, WIDTH - 1), bool), WIDTH * HEIGHT - HEIGHT),
    (np.zeros((HEIGHT, WIDTH), np.uint8)[:, :-1], WIDTH * HEIGHT - HEIGHT),  # its base holds enough
    ([[0] * WIDTH] * (HEIGHT - 1), WIDTH * HEIGHT - WIDTH),
    (np.zeros(0, np.uint8), 0),
], ids=["flat", "bool", "strided", "nested-list", "empty"])
@pytest.mark.parametrize("which", [0, 2])
def test_extrinsic_short_masks_are_refused_before_the_sdk(views, short, held, which):
    masks = [mask()] * 3
    masks[which] = short
    needed = WIDTH * HEIGHT
    with pytest.raises(ValueError, match=f"^{EXTRINSIC}: the array holds {held} elements; at least "
                                         f"{needed} are needed$"):
        extrinsic_call(views, masks=masks)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("width, height, needed", [
    (65536, 65536, 2**32),        # 0 in 32-bit arithmetic
    (46341, 46341, 46341**2),     # negative in 32-bit arithmetic
    (2**31 - 1, 2**31 - 1, (2**31 - 1)**2),
])
def test_extrinsic_mask_size_has_no_32_bit_overflow(views, width, height, needed):
    with pytest.raises(ValueError, match=f"holds {WIDTH * HEIGHT} elements; at least {needed} "):
        extrinsic_call(views, masks=[mask()] * 3, width=width, height=height)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("answer, ok", [("result=0", False), ("result=1 untouched", True),
                                        ("result=-1 untouched", True), ("result=2 untouched", True),
                                        ("untouched", False), (None, False)])
def test_extrinsic_result_is_a_truth_value_with_16_floats_and_a_scalar(views, answer, ok):
    if answer:
        qob_emulator.inject(EXTRINSIC, answer)
    assert_no_extrinsic(extrinsic_call(views), ok)


@pytest.mark.parametrize("position", [0, 1, 2, 3, 4, 5, 6, 7, 8])
def test_extrinsic_none_for_a_view_reaches_no_sdk(views, position):
    args = [a for image, point_map in views for a in (image, point_map, mask())]
    args[position] = None
    with pytest.raises(TypeError):
        GetExternalCameraExtrinsicMatrix(*args, WIDTH, HEIGHT, K, DIST)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("width, height, camera", [
    (INT32_OUT_OF_RANGE[0], HEIGHT, K), (WIDTH, INT32_OUT_OF_RANGE[1], K), (WIDTH, HEIGHT, None),
    (WIDTH, HEIGHT, ["1"] * 9), (WIDTH, HEIGHT, "123456789"),
])
def test_extrinsic_arguments_that_do_not_convert_reach_no_sdk(views, width, height, camera):
    with pytest.raises(TypeError):
        extrinsic_call(views, width=width, height=height, camera=camera)
    assert qob_emulator.journal() == []


def test_extrinsic_list_values_are_narrowed_to_float32(views):
    # A focal length that is positive only in double precision is refused by the SDK.
    assert_no_extrinsic(extrinsic_call(views, camera=[TINY] + K[1:]))
    assert PyQOB.GetLastError() == -1
    assert "focal lengths" in PyQOB.GetLastErrorMessage()
    # Integers are taken as their float values, and pass the SDK's reading of the camera.
    extrinsic_call(views, camera=[int(v) for v in K], dist=[0] * 5)
    assert "focal lengths" not in PyQOB.GetLastErrorMessage()


def test_extrinsic_releases_the_gil(views):
    assert releases_gil(EXTRINSIC, lambda: extrinsic_call(views))


# --- GetExternalCameraPointMap ----------------------------------------------------------------


def external_map_line(camera="ptr", dist="ptr", extrinsic="ptr", width=WIDTH, height=HEIGHT):
    return f"{EXTERNAL_MAP}(#1:1, {width}, {height}, {camera}, {dist}, {extrinsic})"


@pytest.mark.parametrize("lists", [(K, DIST, IDENTITY), ([], DIST, IDENTITY), (K, [], IDENTITY),
                                   (K, DIST, []), ([], [], []), (K + [1.0], DIST, IDENTITY * 2)],
                         ids=["all", "no-camera", "no-distortion", "no-extrinsic", "none",
                              "longer"])
def test_external_map_lists_reach_the_sdk_as_pointers_or_null(view, lists):
    _, point_map = view
    GetExternalCameraPointMap(point_map, WIDTH, HEIGHT, *lists)
    assert qob_emulator.journal() == [external_map_line(*("ptr" if l else "null" for l in lists))]


@pytest.mark.parametrize("width, height", [(640, 480), (0, 0), (-1, 3), (2**31 - 1, -2**31)])
def test_external_map_sizes_pass_through(view, width, height):
    _, point_map = view
    GetExternalCameraPointMap(point_map, width, height, K, DIST, IDENTITY)
    assert qob_emulator.journal() == [external_map_line(width=width, height=height)]


@pytest.mark.parametrize("lists, refused", [
    ((K[:8], DIST, IDENTITY), "camera matrix list holds 8 values; 9"),
    ((K, DIST[:4], IDENTITY), "distortion list holds 4 values; 5"),
    ((K, DIST, IDENTITY[:15]), "extrinsic list holds 15 values; 16"),
    (([], [], [1.0]), "extrinsic list holds 1 values; 16"),
])
def test_external_map_short_lists_are_refused_before_the_sdk(view, lists, refused):
    _, point_map = view
    with pytest.raises(ValueError, match=f"^{EXTERNAL_MAP}: the {refused} are needed$"):
        GetExternalCameraPointMap(point_map, WIDTH, HEIGHT, *lists)
    assert qob_emulator.journal() == []


def test_external_map_is_a_new_point_map_every_time(view):
    _, point_map = view
    first = GetExternalCameraPointMap(point_map, WIDTH, HEIGHT, K, DIST, IDENTITY)
    second = GetExternalCameraPointMap(point_map, WIDTH, HEIGHT, [], [], [])
    for result in (first, second):
        assert type(result) is PyQOB.PointMap
        assert result is not point_map and handle(result) != handle(point_map)
    assert first is not second
    assert handle(point_map) == "#1:1" and point_map.IsValid()


@pytest.mark.parametrize("args", [
    (None, WIDTH, HEIGHT, K, DIST, IDENTITY),
    ("<image>", WIDTH, HEIGHT, K, DIST, IDENTITY),
    ("<map>", INT32_OUT_OF_RANGE[0], HEIGHT, K, DIST, IDENTITY),
    ("<map>", WIDTH, INT32_OUT_OF_RANGE[1], K, DIST, IDENTITY),
    ("<map>", WIDTH, HEIGHT, K, DIST, None),
    ("<map>", WIDTH, HEIGHT, K, DIST),
], ids=["no-map", "image-for-map", "wide", "tall", "no-extrinsic", "five-arguments"])
def test_external_map_arguments_that_do_not_convert_reach_no_sdk(view, args):
    with pytest.raises(TypeError):
        GetExternalCameraPointMap(*with_view(args, view))
    assert qob_emulator.journal() == []


def test_external_map_list_values_are_narrowed_to_float32(view):
    _, point_map = view
    GetExternalCameraPointMap(point_map, WIDTH, HEIGHT, K[:4] + [TINY] + K[5:], DIST, IDENTITY)
    assert last_error()[0] == -1 and "focal lengths" in last_error()[1]
    # A last extrinsic row that is (0 0 0 1) only in single precision is rigid for the SDK;
    # one that stays off 1 in single precision is not.
    GetExternalCameraPointMap(point_map, WIDTH, HEIGHT, K, DIST, IDENTITY[:15] + [1 + 1e-9])
    assert "rigid" not in PyQOB.GetLastErrorMessage()
    GetExternalCameraPointMap(point_map, WIDTH, HEIGHT, K, DIST, IDENTITY[:15] + [1 + 1e-6])
    assert last_error()[0] == -1 and "rigid" in last_error()[1]


def test_external_map_releases_the_gil(view):
    _, point_map = view
    assert releases_gil(EXTERNAL_MAP, lambda: GetExternalCameraPointMap(
        point_map, WIDTH, HEIGHT, K, DIST, IDENTITY))


# --- TestAccuracy -----------------------------------------------------------------------------


def accuracy(view, a, b, value=10.0, camera=None, dist=None):
    """Overload 1 when no lists are given, else overload 2."""
    image, point_map = view
    if camera is None and dist is None:
        return TestAccuracy(image, point_map, a, b, value)
    return TestAccuracy(image, point_map, camera, dist, a, b, value)


def accuracy_line(a, b, value="10", camera="null", dist="null", storage="ptr"):
    return (f"{ACCURACY}(#1:1, #1:1, {camera}, {dist}, {a}, {b}, {value}, {storage}, {storage}, "
            "out, out)")


OVERLOADS = [pytest.param({}, id="overload-1"), pytest.param({"camera": K, "dist": DIST},
                                                             id="overload-2")]


def assert_report(report, code, pairs):
    """code None: any failure code."""
    assert type(report) is tuple and len(report) == 5
    assert type(report[0]) is int and (report[0] < 0 if code is None else report[0] == code)
    assert type(report[1]) is list and len(report[1]) == 2 * pairs
    assert type(report[2]) is list and len(report[2]) == 3 * pairs
    assert all(type(v) is float and v == 0.0 for v in report[1] + report[2] + list(report[3:]))


@pytest.mark.parametrize("lists", OVERLOADS)
@pytest.mark.parametrize("answer, code", [("result=0 untouched", 0), ("result=-1", -1),
                                          ("result=5 untouched", 5), (None, None)])
def test_accuracy_lists_have_2n_and_3n_values_also_on_failure(view, lists, answer, code):
    if answer:
        qob_emulator.inject(ACCURACY, answer)
    assert_report(accuracy(view, 4, 5, **lists), code, 20)
    assert len(qob_emulator.journal()) == 1


@pytest.mark.parametrize("lists", OVERLOADS)
@pytest.mark.parametrize("a, b", [(0, 5), (4, 0), (0, 0), (0, -3), (-2**31, 0)])
def test_accuracy_without_circles_passes_null_storage(view, lists, a, b):
    assert_report(accuracy(view, a, b, **lists), None, 0)
    given = "ptr" if lists else "null"
    assert qob_emulator.journal() == [accuracy_line(a, b, camera=given, dist=given,
                                                    storage="null")]


@pytest.mark.parametrize("lists", OVERLOADS)
@pytest.mark.parametrize("a, b, reason", [
    (-1, 5, "-1 x 5 circles need a negative amount of storage"),
    (7, -2**31, "7 x -2147483648 circles need a negative amount of storage"),
    (2**16, 2**15, "65536 x 32768 circles need more storage than the SDK can count"),
    (715827883, 1, "715827883 x 1 circles need more storage than the SDK can count"),
    (2**31 - 1, 2**31 - 1, "2147483647 x 2147483647 circles need more storage"),
    (-2**31, -2**31, "-2147483648 x -2147483648 circles need more storage"),
    # Countable by the SDK, but the result would take gigabytes: 2^26 values at most.
    (26754, 26754, "26754 x 26754 circles need 3578882580 values of storage; at most 67108864 "
                   "are allowed"),
    (13421773, 1, "13421773 x 1 circles need 67108865 values of storage; at most 67108864"),
    (-1, -13421773, "-1 x -13421773 circles need 67108865 values of storage; at most 67108864"),
])
def test_accuracy_counts_without_storage_raise_memory_error_before_the_sdk(view, lists, a, b,
                                                                           reason):
    with pytest.raises(MemoryError, match=f"^{ACCURACY}: {reason}"):
        accuracy(view, a, b, **lists)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("lists", OVERLOADS)
def test_accuracy_negative_counts_with_a_positive_product_reach_the_sdk(view, lists):
    assert_report(accuracy(view, -1, -5, **lists), None, 5)
    given = "ptr" if lists else "null"
    assert qob_emulator.journal() == [accuracy_line(-1, -5, camera=given, dist=given)]


@pytest.mark.parametrize("camera, dist, shown", [
    (K, DIST, ("ptr", "ptr")), ([], [], ("null", "null")), ([], DIST, ("null", "ptr")),
    (K, [], ("ptr", "null")), ([int(v) for v in K], [0] * 5, ("ptr", "ptr")),
    (np.array(K), np.zeros(5, np.float32), ("ptr", "ptr")), (tuple(K), tuple(DIST), ("ptr", "ptr")),
], ids=["lists", "empty", "no-camera", "no-distortion", "integers", "arrays", "tuples"])
def test_accuracy_camera_lists_reach_the_sdk_as_pointers_or_null(view, camera, dist, shown):
    accuracy(view, 4, 5, camera=camera, dist=dist)
    assert qob_emulator.journal() == [accuracy_line(4, 5, camera=shown[0], dist=shown[1])]


def test_accuracy_overload_1_passes_what_overload_2_passes_for_empty_lists(view):
    accuracy(view, 3, 2)
    accuracy(view, 3, 2, camera=[], dist=[])
    lines = qob_emulator.journal()
    assert lines == [accuracy_line(3, 2)] * 2


@pytest.mark.parametrize("value, shown", [(0.1, "0.100000001"), (1 / 3, "0.333333343"), (25, "25"),
                                          (-2.5, "-2.5"), (TINY, "0")])
def test_accuracy_value_reaches_the_sdk_as_float32(view, value, shown):
    accuracy(view, 4, 5, value)
    accuracy(view, 4, 5, value, camera=K, dist=DIST)
    assert qob_emulator.journal() == [accuracy_line(4, 5, shown),
                                      accuracy_line(4, 5, shown, "ptr", "ptr")]


def test_accuracy_list_values_are_narrowed_to_float32(view):
    assert accuracy(view, 4, 5, camera=[TINY] + K[1:], dist=DIST)[0] == -1
    assert "focal lengths" in PyQOB.GetLastErrorMessage()
    accuracy(view, 4, 5, camera=[int(v) for v in K], dist=[0] * 5)
    assert "focal lengths" not in PyQOB.GetLastErrorMessage()


@pytest.mark.parametrize("camera, dist, refused", [
    (K[:8], DIST, "intrinsic list holds 8 values; 9"),
    (K, DIST[:4], "distortion list holds 4 values; 5"),
    ([], DIST[:1], "distortion list holds 1 values; 5"),
    (K[:3], [], "intrinsic list holds 3 values; 9"),
])
def test_accuracy_short_lists_are_refused_before_the_sdk(view, camera, dist, refused):
    with pytest.raises(ValueError, match=f"^{ACCURACY}: the {refused} are needed$"):
        accuracy(view, 4, 5, camera=camera, dist=dist)
    assert qob_emulator.journal() == []


def test_accuracy_six_arguments_match_neither_overload(view):
    image, point_map = view
    with pytest.raises(TypeError) as raised:
        TestAccuracy(image, point_map, K, 4, 5, 10.0)
    text = str(raised.value)
    assert ("1. (arg0: PyQOB.Image, arg1: PyQOB.PointMap, arg2: int, arg3: int, arg4: float) -> "
            "Tuple[int, List[float], List[float], float, float]") in text
    assert ("2. (arg0: PyQOB.Image, arg1: PyQOB.PointMap, arg2: List[float], arg3: List[float], "
            "arg4: int, arg5: int, arg6: float) -> "
            "Tuple[int, List[float], List[float], float, float]") in text
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("args", [
    (None, "<map>", 4, 5, 10.0),
    ("<image>", None, 4, 5, 10.0),
    ("<map>", "<image>", 4, 5, 10.0),
    (None, "<map>", K, DIST, 4, 5, 10.0),
    ("<image>", None, K, DIST, 4, 5, 10.0),
    ("<image>", "<map>", 2**31, 5, 10.0),
    ("<image>", "<map>", K, DIST, 4, -2**31 - 1, 10.0),
    ("<image>", "<map>", 4, 5, "10"),
    ("<image>", "<map>", None, DIST, 4, 5, 10.0),
], ids=["1-no-image", "1-no-map", "1-swapped", "2-no-image", "2-no-map", "1-wide-count",
        "2-wide-count", "1-text-value", "2-no-camera"])
def test_accuracy_arguments_that_do_not_convert_reach_no_sdk(view, args):
    with pytest.raises(TypeError):
        TestAccuracy(*with_view(args, view))
    assert qob_emulator.journal() == []


@pytest.mark.parametrize("lists", OVERLOADS)
def test_accuracy_releases_the_gil(view, lists):
    assert releases_gil(ACCURACY, lambda: accuracy(view, 4, 5, **lists))
