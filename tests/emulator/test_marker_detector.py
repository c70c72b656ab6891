"""The coded circle marker detector (emulator/vision) on images drawn with known centres: codes,
sub-pixel centres under tilt and perspective, false detections, input layouts and bad input.

The detector is reached through the marker probe (tests/native/marker_probe.cpp)."""

import math
import subprocess
import sys

import numpy as np
import pytest

from support import marker_drawing as md
from support import paths
from support.marker_drawing import FAMILY, NOISE, board_scene
from support.marker_probe import MarkerProbe
from support.native import probe_path

LYNDON_COUNTS = {4: 3, 5: 6, 6: 9, 7: 18, 8: 30, 9: 56, 10: 99, 11: 186, 12: 335, 16: 4080, 20: 52377, 24: 698870}


@pytest.fixture(scope="session")
def probe():
    return MarkerProbe(probe_path("marker_probe"))


def match(found, truth, radius=1.0):
    """Index of the detection within radius of each true centre, or -1."""
    xy = found[0]
    if len(xy) == 0:
        return np.full(len(truth), -1)
    distance = np.hypot(*(xy[None, :, :] - truth[:, None, :]).transpose(2, 0, 1))
    nearest = distance.argmin(axis=1)
    return np.where(distance[np.arange(len(truth)), nearest] <= radius, nearest, -1)


def errors_of(found, truth, codes):
    """Centre errors of the markers, asserting each was found once with its code and nothing else."""
    index = match(found, truth)
    missing = np.flatnonzero(index < 0)
    assert len(missing) == 0, f"{len(missing)} of {len(truth)} markers not found, e.g. at {truth[missing[:3]]}"
    np.testing.assert_array_equal(found[1][index], codes)
    assert len(found[0]) == len(truth), "extra detections"
    return np.hypot(*(found[0][index] - truth).T)


def rms(values):
    return float(np.sqrt(np.mean(np.square(values))))


# --- codes ------------------------------------------------------------------------------------


def brute_force_codes(n):
    def rotations(v):
        return [((v >> k) | (v << (n - k))) & ((1 << n) - 1) for k in range(n)]

    return [v for v in range(1 << n) if len(set(rotations(v))) == n and min(rotations(v)) == v]


@pytest.mark.parametrize("n", sorted(LYNDON_COUNTS))
def test_a_family_has_as_many_codes_as_aperiodic_necklaces(probe, n):
    codes = probe.valid_codes(n)
    assert len(codes) == LYNDON_COUNTS[n]
    assert np.all(np.diff(codes) > 0)


@pytest.mark.parametrize("n", [4, 7, 12])
def test_valid_codes_are_the_least_rotations_whose_rotations_all_differ(probe, n):
    codes = probe.valid_codes(n)
    assert list(codes) == brute_force_codes(n)
    assert all(probe.is_valid_code(n, int(c)) for c in codes)
    invalid = set(range(1 << n)) - set(int(c) for c in codes)
    assert not any(probe.is_valid_code(n, c) for c in invalid)


def test_code_checks_refuse_what_no_family_holds(probe):
    assert probe.is_valid_code(12, 1) and probe.is_valid_code(12, 0b011111111111)
    for code in (0, 4095, 2, 0b010101010101, 0b001001001001, 4096, 1 << 40, -1):
        assert not probe.is_valid_code(12, code)
    for n in (-1, 0, 3, 25, 32):
        assert len(probe.valid_codes(n)) == 0
        assert not probe.is_valid_code(n, 1)


def test_every_rotation_of_a_code_reads_as_the_code_and_bits_give_the_sectors(probe):
    for code in probe.valid_codes(12):
        bits = probe.bits_of(int(code), 12)
        assert sum(int(b) << i for i, b in enumerate(bits)) == code
        for k in range(12):
            rotated = ((int(code) >> k) | (int(code) << (12 - k))) & 0xFFF
            assert probe.least_rotation(rotated, 12) == code


# --- reading and locating markers -------------------------------------------------------------


def test_every_code_of_twelve_sectors_is_read(probe):
    codes = probe.valid_codes(12)
    image, truth, codes = board_scene(probe, 15, 5, seed=12, shape=(1024, 1280), count=len(codes), codes=codes,
                                      supersample=8, gap=1.5)
    assert len(truth) == 335
    found = probe.detect(image)
    errors = errors_of(found, truth, codes)
    assert errors.max() < 0.1
    assert np.all(np.diff(found[0][:, 1]) >= 0)  # top to bottom


ACCURACY = [(tilt, r0) for tilt in (0, 15, 30, 45, 60) for r0 in (5, 6, 8, 12)]


@pytest.mark.parametrize("tilt,r0", ACCURACY)
def test_markers_are_found_with_sub_pixel_centres_at_any_tilt(probe, tilt, r0):
    shape = (480, 640) if r0 < 10 else (720, 960)
    image, truth, codes = board_scene(probe, tilt, r0, seed=100 * tilt + r0, shape=shape, count=30)
    assert len(truth) >= 15
    errors = errors_of(probe.detect(image), truth, codes)
    # Goals: RMS 0.02 px fronto-parallel, 0.05 px at 45 degrees; 60 degrees is held to the same.
    assert rms(errors) <= (0.02 if tilt == 0 else 0.05)
    assert errors.max() < 0.15


@pytest.mark.parametrize("spin", [0.0, 7.5, 15.0, 93.0, 200.0, 333.3])
def test_the_code_does_not_depend_on_the_markers_turn_in_the_image(probe, spin):
    h = md.board_view(1000.0, (200, 150), 400.0, 35, 60, spin)
    r0 = 8 * 400 / 1000
    codes = [1, 0b100000000001 >> 1, 0b000001011011, 0b011111111111, 0b010110110111]
    places = md.board_layout((300, 400), h, r0, FAMILY, r0 * 8.5, min_radius=8)[: len(codes)]
    image = md.render((300, 400), h, [(x, y, c) for (x, y), c in zip(places, codes)], FAMILY, r0, noise=NOISE)
    truth = md.project(h, places)
    errors_of(probe.detect(image), truth, np.array([probe.least_rotation(c, 12) for c in codes]))


@pytest.mark.parametrize("code", [1, 5, 33, 0b000001011011, 0b011111111111])
def test_the_centre_is_the_image_of_the_true_centre_not_the_ellipses(probe, code):
    # A large marker close to the camera: its disc's ellipse is centred a pixel away from the
    # image of its centre. Codes with few white sectors give few edges for the correction.
    h = md.board_view(600.0, (320, 240), 150.0, 50, 10 + code, 3 * code)
    r0 = 35 * 150 / 600
    image = md.render((480, 640), h, [(0.0, 0.0, code)], FAMILY, r0, noise=NOISE, supersample=8, seed=code)
    truth = md.project(h, [(0.0, 0.0)])
    ellipse_centre = md.disc_ellipse_centre(h, (0.0, 0.0), r0)
    assert np.hypot(*(ellipse_centre - truth[0])) > 0.8
    errors = errors_of(probe.detect(image), truth, np.array([code]))
    assert errors[0] < 0.05


@pytest.mark.parametrize(
    "family,tilt,r0",
    [((4, 2.0, 3.0), 30, 6), ((8, 2.0, 3.0), 40, 6), ((16, 2.0, 3.0), 30, 8), ((20, 2.0, 3.0), 20, 8),
     ((24, 2.0, 3.0), 20, 10), ((12, 1.5, 2.5), 40, 6), ((12, 1.3, 2.0), 30, 8), ((12, 2.5, 4.0), 30, 6),
     ((12, 3.0, 3.6), 30, 6)],
)
def test_other_families_are_read(probe, family, tilt, r0):
    image, truth, codes = board_scene(probe, tilt, r0, seed=family[0] + tilt, family=family, count=20,
                                      supersample=8)
    errors = errors_of(probe.detect(image, family), truth, codes)
    assert rms(errors) <= 0.05


def test_markers_of_another_family_are_not_taken_for_the_one_searched(probe):
    # Same sectors, other radii: the rings are not where the searched family has them.
    for drawn in ((12, 1.5, 2.2), (12, 2.5, 4.0)):
        image, truth, _ = board_scene(probe, 20, 8, seed=3, family=drawn, count=30, supersample=4)
        assert len(probe.detect(image, drawn)[0]) == len(truth)
        assert len(probe.detect(image, FAMILY)[0]) == 0


def test_blurred_uneven_and_faint_images(probe):
    image, truth, codes = board_scene(probe, 30, 5, seed=5, shape=(480, 640), count=30, noise=0.0, supersample=8)
    blurred = md.blur(image, 1.0)
    errors = errors_of(probe.detect(blurred), truth, codes)
    assert rms(errors) <= 0.02
    # Light falling off across the image to a third, with noise.
    yy, xx = np.mgrid[0 : image.shape[0], 0 : image.shape[1]]
    shaded = image * (1.0 - 0.66 * xx / image.shape[1]) + np.random.default_rng(1).normal(0, 2, image.shape)
    errors_of(probe.detect(np.clip(np.round(shaded), 0, 255).astype(np.uint8)), truth, codes)
    # A contrast of 30 grey levels with 2 % of it as noise.
    faint = 40 + (image.astype(float) - md.BLACK) * 30 / (md.WHITE - md.BLACK)
    faint += np.random.default_rng(2).normal(0, 0.6, image.shape)
    errors_of(probe.detect(np.clip(np.round(faint), 0, 255).astype(np.uint8)), truth, codes)


def test_markers_cut_by_the_border_are_left_out(probe):
    image, truth, codes = board_scene(probe, 0, 8, seed=9, shape=(400, 400), count=40, supersample=4)
    cut = np.ascontiguousarray(image[:, 37:363])
    truth = truth - [37, 0]
    xy, found_codes = probe.detect(cut)
    room = np.minimum(truth[:, 0], cut.shape[1] - 1 - truth[:, 0])  # from the centre to the border
    whole = room > 3 * 8 + 2
    cut_through = room < 2.5 * 8  # the border crosses the ring's inner half or the gap
    assert whole.sum() > 10 and cut_through.sum() >= 3
    index = match((xy, found_codes), truth)
    assert np.all(index[whole] >= 0)
    np.testing.assert_array_equal(found_codes[index[whole]], codes[whole])
    assert np.all(index[cut_through] < 0)
    assert len(xy) == np.sum(index >= 0)


# --- input layouts ----------------------------------------------------------------------------


@pytest.fixture(scope="module")
def small_scene(probe):
    return board_scene(probe, 35, 7, seed=21, shape=(240, 320), count=12, supersample=8)


def test_grey_bgr_and_padded_rows_give_the_same_markers(probe, small_scene):
    image, truth, codes = small_scene
    grey = probe.detect(image)
    errors_of(grey, truth, codes)
    bgr = np.repeat(image[:, :, None], 3, axis=2)
    padded = np.full((image.shape[0], image.shape[1] * 3 + 29), 255, np.uint8)
    padded[:, : image.shape[1] * 3] = bgr.reshape(image.shape[0], -1)
    padded_bgr = padded[:, : image.shape[1] * 3].reshape(image.shape[0], image.shape[1], 3)
    padded_grey = np.full((image.shape[0], image.shape[1] + 3), 255, np.uint8)
    padded_grey[:, : image.shape[1]] = image
    for other in (bgr, padded_bgr, padded_grey[:, : image.shape[1]]):
        found = probe.detect(other)
        np.testing.assert_array_equal(found[0], grey[0])
        np.testing.assert_array_equal(found[1], grey[1])


def test_colour_is_read_as_luma(probe, small_scene):
    image, truth, codes = small_scene
    # Blue and red carry the pattern at low weight; green alone holds most of it.
    bgr = np.stack([255 - image, image, 255 - image], axis=2)
    errors_of(probe.detect(np.ascontiguousarray(bgr)), truth, codes)


GUARDED = r"""
import ctypes, mmap, sys
import numpy as np
sys.path.insert(0, {tests!r})
from support.marker_probe import MarkerProbe
probe = MarkerProbe({library!r})
libc = ctypes.CDLL(None)
libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
page = mmap.PAGESIZE
image = np.load({image!r})
for channels, stride_pad in ((1, 0), (1, 5), (3, 0), (3, 7)):
    pixels = image if channels == 1 else np.repeat(image[:, :, None], 3, axis=2)
    h, w = image.shape
    row = w * channels
    stride = row + stride_pad
    size = (h - 1) * stride + row
    pages = (size + page - 1) // page + 1
    memory = mmap.mmap(-1, pages * page)
    base = ctypes.addressof(ctypes.c_char.from_buffer(memory))
    guard = base + (pages - 1) * page
    assert libc.mprotect(guard, page, 0) == 0
    start = guard - size
    for y in range(h):
        ctypes.memmove(start + y * stride, pixels[y].tobytes(), row)
    result = probe.raw(start, w, h, channels, stride)
    print(channels, stride_pad, result[0])
"""


def test_no_byte_past_the_last_pixel_is_read(probe, small_scene, tmp_path):
    # The last pixel ends where an unreadable page begins; reading past it would kill the process.
    image = small_scene[0]
    np.save(tmp_path / "image.npy", image)
    script = GUARDED.format(tests=str(paths.TESTS), library=probe.path,
                            image=str(tmp_path / "image.npy"))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    counts = [int(line.split()[2]) for line in done.stdout.split("\n") if line]
    assert counts == [len(small_scene[1])] * 4


# --- what is not a marker ---------------------------------------------------------------------


def _noisy(values, seed=0, sigma=4.0):
    values = values + np.random.default_rng(seed).normal(0, sigma, values.shape)
    return np.clip(np.round(values), 0, 255).astype(np.uint8)


def _discs_and_rings(shape=(480, 640)):
    """Plain discs, discs inside full rings, rings, bullseyes, ring letters of several sizes."""
    coverage = np.zeros(shape)
    offsets = (np.arange(4) + 0.5) / 4 - 0.5
    for j, r in enumerate((4, 6, 9, 14)):
        for i in range(6):
            cx, cy = 50 + i * 100, 50 + j * 110
            reach = int(3.6 * r) + 2
            yy, xx = np.mgrid[cy - reach : cy + reach + 1, cx - reach : cx + reach + 1].astype(float)

            def disc(radius):
                inside = [(xx + dx - cx) ** 2 + (yy + dy - cy) ** 2 <= radius**2
                          for dx in offsets for dy in offsets]
                return np.mean(inside, axis=0)

            shapes = [
                lambda: disc(r),
                lambda: disc(r) + disc(3 * r) - disc(2 * r),
                lambda: disc(3 * r) - disc(2 * r),
                lambda: disc(r) + disc(2.5 * r) - disc(2 * r) + disc(3.5 * r) - disc(3 * r),
                lambda: disc(3 * r) - disc(2 * r) + disc(r) - disc(0.5 * r),
                lambda: disc(1.5 * r),
            ]
            box = (slice(max(cy - reach, 0), cy + reach + 1), slice(max(cx - reach, 0), cx + reach + 1))
            patch = shapes[i]()[box[0].start - (cy - reach) :, box[1].start - (cx - reach) :]
            patch = patch[: coverage[box].shape[0], : coverage[box].shape[1]]
            coverage[box] = np.maximum(coverage[box], patch)
    return md.BLACK + (md.WHITE - md.BLACK) * coverage


def _clutter(seed, shape=(480, 640)):
    """Strokes, bars and ring letters, like text."""
    rng = np.random.default_rng(seed)
    image = np.full(shape, float(md.BLACK))
    for _ in range(400):
        x, y = rng.integers(0, shape[1] - 20), rng.integers(0, shape[0] - 20)
        w, h = rng.integers(1, 5), rng.integers(4, 18)
        if rng.random() < 0.5:
            w, h = h, w
        image[y : y + h, x : x + w] = md.WHITE
    yy, xx = np.mgrid[-9:10, -9:10].astype(float)
    for _ in range(150):
        cx, cy, r = rng.integers(10, shape[1] - 10), rng.integers(10, shape[0] - 10), rng.uniform(2, 8)
        distance = np.hypot(xx, yy)
        patch = image[cy - 9 : cy + 10, cx - 9 : cx + 10]
        patch[(distance <= r) & (distance >= r - rng.uniform(1, 3))] = md.WHITE
    return image


def _periodic_codes(shape=(480, 640)):
    """Markers whose sectors repeat (and all black, all white): no valid code."""
    h = md.board_view(1000.0, (shape[1] / 2, shape[0] / 2), 500.0, 20, 30, 10)
    r0 = 8 * 500 / 1000
    places = md.board_layout(shape, h, r0, FAMILY, r0 * 8.5, min_radius=7)
    periodic = [0b010101010101, 0b001001001001, 0b000100010001, 0b011011011011, 0b000011000011, 0, 0xFFF,
                0b000001000001]
    markers = [(x, y, periodic[i % len(periodic)]) for i, (x, y) in enumerate(places)]
    return md.render(shape, h, markers, FAMILY, r0, noise=NOISE)


def _scenes():
    shape = (480, 640)
    yy, xx = np.mgrid[0 : shape[0], 0 : shape[1]].astype(float)
    rng = np.random.default_rng(7)
    checker = ((xx // 8 + yy // 8) % 2) * 200 + 20
    blocks = np.kron(rng.normal(0, 1, (shape[0] // 8, shape[1] // 8)), np.ones((8, 8)))
    return {
        "noise": lambda: _noisy(np.full(shape, 120.0)),
        "uniform random bytes": lambda: rng.integers(0, 256, shape).astype(np.uint8),
        "sparse salt": lambda: ((rng.random(shape) < 0.02) * 200 + 20).astype(np.uint8),
        "linear gradient": lambda: _noisy(20 + 200 * xx / shape[1]),
        "bright spot": lambda: _noisy(20 + 200 * np.exp(-((xx - 300) ** 2 + (yy - 200) ** 2) / 8000)),
        "discs and rings": lambda: _noisy(_discs_and_rings()),
        "discs and rings inverted": lambda: 255 - _noisy(_discs_and_rings()),
        "text-like clutter": lambda: _noisy(_clutter(1)),
        "text-like clutter inverted": lambda: 255 - _noisy(_clutter(2)),
        "checkerboard": lambda: _noisy(checker),
        "blocks": lambda: _noisy(np.where(blocks > 0.8, 220.0, 20.0)),
        "periodic codes": _periodic_codes,
    }


@pytest.mark.parametrize("name", sorted(_scenes()))
def test_nothing_is_found_where_there_are_no_markers(probe, name):
    image = _scenes()[name]()
    assert len(probe.detect(image)[0]) == 0


# --- arguments and odd images -----------------------------------------------------------------


@pytest.mark.parametrize(
    "family,reason",
    [((3, 2.0, 3.0), "N"), ((25, 2.0, 3.0), "N"), ((0, 2.0, 3.0), "N"), ((12, 1.0, 3.0), "r1_to_r0"),
     ((12, 0.5, 3.0), "r1_to_r0"), ((12, 2.0, 2.0), "r2_to_r0"), ((12, 3.0, 2.0), "r2_to_r0"),
     ((12, math.nan, 3.0), "finite"), ((12, 2.0, math.inf), "finite"), ((12, -math.inf, 3.0), "finite")],
)
def test_bad_families_are_refused_with_a_reason(probe, family, reason):
    image = np.zeros((16, 16), np.uint8)
    result = probe.raw(image.ctypes.data, 16, 16, 1, 16, family)
    assert result[0] == -1
    assert reason in result[1]


@pytest.mark.parametrize(
    "width,height,channels,stride,reason",
    [(0, 16, 1, 16, "width"), (16, -1, 1, 16, "height"), (16, 16, 2, 32, "channels"), (16, 16, 4, 64, "channels"),
     (16, 16, 1, 15, "stride"), (16, 16, 3, 47, "stride"), (1 << 16, 1 << 16, 1, 1 << 16, "large")],
)
def test_bad_images_are_refused_with_a_reason(probe, width, height, channels, stride, reason):
    image = np.zeros(16 * 64, np.uint8)
    result = probe.raw(image.ctypes.data, width, height, channels, stride)
    assert result[0] == -1
    assert reason in result[1]
    assert probe.raw(None, 16, 16, 1, 16)[0] == -1


@pytest.mark.parametrize(
    "shape",
    [(1, 1), (1, 2), (2, 1), (2, 2), (3, 3), (1, 5000), (5000, 1), (7, 300), (300, 7), (4, 4, 3), (1, 1, 3)],
)
@pytest.mark.parametrize("fill", ["black", "white", "noise"])
def test_tiny_and_thin_images_give_no_markers(probe, shape, fill):
    values = {"black": np.zeros(shape), "white": np.full(shape, 255),
              "noise": np.random.default_rng(0).integers(0, 256, shape)}
    image = values[fill].astype(np.uint8)
    assert len(probe.detect(image)[0]) == 0


def test_pixel_fine_patterns_give_no_markers(probe):
    # Lone bright pixels every sixth column: the noise estimate sees no noise, so each is a run.
    image = np.zeros((1500, 1800), np.uint8)
    image[:, ::6] = 255
    assert len(probe.detect(image)[0]) == 0
    checker = (np.indices((999, 1001)).sum(axis=0) % 2 * 255).astype(np.uint8)
    assert len(probe.detect(checker)[0]) == 0


def test_a_large_image_with_a_marker_in_a_corner(probe, small_scene):
    image = np.full((3000, 4000), 255, np.uint8)
    image[-240:, -320:] = small_scene[0]
    xy, codes = probe.detect(image)
    errors_of((xy - [4000 - 320, 3000 - 240], codes), small_scene[1], small_scene[2])
