"""qob_emulator.pattern_images: the pattern images a 3-D capture under the "patterns" fidelity
recorded, bit for bit; qob_emulator.project: what the cameras record of a user's projector
images under the same light and sensor."""

import ctypes
import math

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support.cameras import (capture, open_x1, open_x2, project, projector_pixels, x1_device,
                             x2_device)

SERIAL = "QX1TEST0001"
X2_SERIAL = "QX2TEST0001"
MODE = PyQOB.CaptureMode
PLANE = {"type": "plane", "point": [0, 0, 470], "normal": [0.1, 0.2, -1]}
SPHERE = {"type": "sphere", "center": [10, 0, 400], "radius": 35}
BLACK, GREY, WHITE = 0, 128, 255


def scene(*objects, noise):
    return {"noise": noise, "objects": list(objects or (PLANE, SPHERE))}


def patterns_x1(noise, *objects, **keys):
    return open_x1(scene(*objects, noise=noise), fidelity="patterns", **keys)


def wrapped_phase(images, patterns, period):
    """Each pixel's phase of the fringes of one period, in [0, 2 pi)."""
    phase = [k for k, p in enumerate(patterns) if p.kind == "phase" and p.period == period]
    shifts = np.array([patterns[k].shift for k in phase])
    fringes = images[phase]
    return np.arctan2(np.tensordot(np.sin(shifts), fringes, 1),
                      np.tensordot(np.cos(shifts), fringes, 1)) % (2 * np.pi)


def decoded_columns(images, patterns):
    """Each pixel's projector column, read from its sequence as its metadata describes it. Gray
    code and phase shift: the Gray code (each bit against the phase images' mean) names a
    half-period stripe, the wrapped phase is unwrapped to the period nearest that stripe's centre.
    Beating frequencies alone: each frequency's phase less the finest's is a beat, from the widest
    (which spans the projector) down to the finest, each fixing the order of the next; then every
    frequency reads the column, weighted by 1 / period^2."""
    periods = sorted({p.period for p in patterns if p.kind == "phase"})
    if not any(p.kind == "gray" for p in patterns):
        finest = periods[0]
        theta = {t: wrapped_phase(images, patterns, t) for t in periods}

        def unwrapped(reading, near, period):
            return reading + period * np.round((near - reading) / period)

        at = None
        for t in sorted(periods[1:], key=lambda t: -finest * t / (t - finest)) + [None]:
            period = finest * t / (t - finest) if t else finest
            turn = (theta[finest] - theta[t]) % (2 * np.pi) if t else theta[finest]
            reading = turn / (2 * np.pi) * period
            at = reading if at is None else unwrapped(reading, at, period)
        readings = [unwrapped(theta[t] / (2 * np.pi) * t, at, t) / t**2 for t in periods]
        return sum(readings) / sum(1 / t**2 for t in periods) - 0.5
    theta = wrapped_phase(images, patterns, periods[0])
    fringes = images[[k for k, p in enumerate(patterns) if p.kind == "phase"]]
    bits = {p.bit: images[k] > fringes.mean(0) for k, p in enumerate(patterns) if p.kind == "gray"}
    gray = sum(bit.astype(np.int64) << b for b, bit in bits.items())
    stripe = gray.copy()
    for shift in (1, 2, 4, 8, 16):
        stripe ^= stripe >> shift
    width, period = patterns[0].period, periods[0]
    coarse = (stripe + 0.5) * width - 0.5
    fine = theta / (2 * np.pi) * period - 0.5
    return fine + period * np.round((coarse - fine) / period)


def last_images(serial=SERIAL):
    return qob_emulator.pattern_images(serial)


# --- pattern_images: what it returns ---------------------------------------------------------

@pytest.mark.parametrize("mode, kinds, periods", [
    (MODE.CaptureMode_Fast, {"gray": 8, "phase": 4}, {16}),
    (MODE.CaptureMode_Normal, {"gray": 9, "phase": 12}, {8}),
    (MODE.CaptureMode_Ultra, {"gray": 10, "phase": 24}, {6}),
    # Robust: four frequencies, whose beats with the finest grow by 5.55 from one to the next.
    (MODE.CaptureMode_Robust, {"phase": 20},
     {12} | {12 * beat / (beat - 12) for beat in (12 * 5.55, 12 * 5.55**2, 12 * 5.55**3)}),
    # AntiInterReflection: micro phase shifting, five frequencies beating with the finest at 10 x 4^k.
    (MODE.CaptureMode_AntiInterReflection, {"phase": 30},
     {10} | {10 * beat / (beat - 10) for beat in (40, 160, 640, 2560)}),
])
def test_a_capture_records_its_mode_s_sequence_and_names_each_image(mode, kinds, periods):
    with patterns_x1(False) as camera:
        capture(camera, capture_mode=mode)
        ok, extrinsic = camera.GetExtrinsicMatrix()
        recorded = last_images()
    count = sum(kinds.values())
    assert recorded.images.shape == (1, count, 256, 320) and recorded.images.dtype == np.uint8
    assert {kind: [p.kind for p in recorded.patterns].count(kind) for kind in kinds} == kinds
    phase = [p for p in recorded.patterns if p.kind == "phase"]
    assert sorted({p.period for p in phase}) == pytest.approx(sorted(periods))
    for period in {p.period for p in phase}:  # N equal steps of each period's shift
        shifts = [p.shift for p in phase if p.period == period]
        assert shifts == pytest.approx([2 * math.pi * k / len(shifts) for k in range(len(shifts))])
    assert all((p.exposure, p.scan) == (0, 0) for p in recorded.patterns)
    assert all((p.bit >= 0) == (p.kind == "gray") for p in recorded.patterns)
    gray_bits = [p.bit for p in recorded.patterns if p.kind == "gray"]
    assert gray_bits == sorted(gray_bits, reverse=True) == list(range(len(gray_bits)))[::-1]
    projector = recorded.projector
    assert (projector.width, projector.height) == (1280, 800)
    np.testing.assert_array_equal(projector.extrinsic, np.reshape(extrinsic, (4, 4)))
    assert projector.camera_matrix[2].tolist() == [0, 0, 1] and projector.distortion.shape == (5,)


def test_hdr_exposures_and_scans_each_record_the_whole_sequence_in_turn():
    with patterns_x1(True) as camera:
        opts = PyQOB.X1_CaptureOptions()
        opts.hdr_exposure_times = 2
        assert opts.SetHDRScanTimesContent(1, 2)
        assert camera.Capture(opts), PyQOB.GetLastErrorMessage()
        recorded = last_images()
    assert recorded.images.shape == (1, 3 * 21, 256, 320)
    blocks = [(p.exposure, p.scan) for p in recorded.patterns]
    assert blocks == [(0, 0)] * 21 + [(1, 0)] * 21 + [(1, 1)] * 21
    assert recorded.patterns[21:42] == [p._replace(exposure=1) for p in recorded.patterns[:21]]
    # The second exposure (20 ms) is brighter than the first (11 ms); its scans differ by noise.
    first, longer, again = recorded.images[0, 20], recorded.images[0, 41], recorded.images[0, 62]
    assert longer.mean() > 1.5 * first.mean()
    assert not np.array_equal(longer, again) and abs(longer.mean() - again.mean()) < 0.5


# --- pattern_images: the images are the capture's ----------------------------------------------

def test_the_images_repeat_bit_for_bit_and_each_capture_draws_its_own_noise():
    with patterns_x1(True) as camera:
        capture(camera)
        first = last_images().images
        asked_again = last_images().images
        capture(camera)
        second = last_images().images
    with patterns_x1(True) as camera:
        capture(camera)
        configured_again = last_images().images
    np.testing.assert_array_equal(asked_again, first)
    np.testing.assert_array_equal(configured_again, first)
    assert np.count_nonzero(second != first) > first.size // 4


@pytest.mark.parametrize("mode", [MODE.CaptureMode_Normal, MODE.CaptureMode_AntiInterReflection])
def test_a_noise_free_capture_s_images_decode_to_the_true_projector_columns(mode):
    with patterns_x1(False) as camera:
        points = capture(camera, capture_mode=mode)
        truth = qob_emulator.ground_truth(SERIAL)
        recorded = last_images()
    valid = np.isfinite(points[..., 2])
    assert valid.mean() > 0.9
    columns = decoded_columns(recorded.images[0].astype(float), recorded.patterns)
    true_columns = projector_pixels(truth.points, recorded.projector)[..., 0]
    # 8-bit images of an ideal sensor: only their rounding stands between them and the truth.
    assert np.abs(columns - true_columns)[valid].max() < 0.1


GLOSSY = [PLANE, dict(SPHERE, material={"type": "plastic", "roughness": 0.1, "specular": 0.2}),
          {"type": "box", "center": [-60, 0, 420], "size": [40, 40, 40], "rotation": [0, 0.6, 0],
           "material": {"type": "metal", "roughness": 0.1}}]


@pytest.mark.parametrize("fields, objects", [
    ({}, ()),
    ({"capture_mode": MODE.CaptureMode_Fast, "gamma_3d": 2.0}, ()),
    ({}, GLOSSY),  # the light glossy surfaces mirror is recorded as it is decoded
])
def test_noisy_images_decode_to_exactly_the_columns_the_capture_measured(fields, objects):
    """The capture's decoder read these very values: decoding the images anew gives each valid
    pixel's column to rounding, and the measured point lies on that column's surface."""
    gamma = fields.get("gamma_3d", 1.0)
    with patterns_x1(True, *objects) as camera:
        points = capture(camera, **fields)
        recorded = last_images()
    valid = np.isfinite(points[..., 2])
    assert valid.mean() > 0.8
    linear = 255.0 * (recorded.images[0] / 255.0) ** gamma
    columns = decoded_columns(linear, recorded.patterns)
    measured = projector_pixels(points, recorded.projector)[..., 0]
    assert np.abs(columns - measured)[valid].max() < 1e-6


def test_the_scene_s_ambient_light_reaches_the_images_as_it_reaches_the_decoder():
    """Four times the ambient light brightens every image by three times what the ambient light
    alone records (an all-black projector image), and the images still decode to exactly the
    columns the capture measured: its noise, which grows with the light, included."""
    with patterns_x1(True) as camera:
        capture(camera)
        default = last_images().images.astype(float)
        ambient_only = qob_emulator.project(SERIAL, projector_images(BLACK)).astype(float)
    with open_x1(dict(scene(noise=True), ambient=4), fidelity="patterns") as camera:
        points = capture(camera)
        bright = last_images()
    valid = np.isfinite(points[..., 2])
    assert valid.mean() > 0.9
    assert ambient_only.mean() > 5
    assert bright.images.mean() - default.mean() == pytest.approx(3 * ambient_only.mean(), rel=0.05)
    columns = decoded_columns(bright.images[0].astype(float), bright.patterns)
    measured = projector_pixels(points, bright.projector)[..., 0]
    assert np.abs(columns - measured)[valid].max() < 1e-6


def test_an_x2_records_both_cameras_each_showing_the_columns_of_the_points_it_sees():
    plane = {"type": "plane", "point": [0, 0, 1000], "normal": [0.2, 0.1, -1]}
    with open_x2(scene(plane, noise=False), fidelity="patterns") as camera:
        assert camera.Capture(PyQOB.X2_CaptureOptions()), PyQOB.GetLastErrorMessage()
        ok, k, dist = camera.GetIntrinsicParameters(PyQOB.CameraID.CameraID_Right)
        ok, extrinsic = camera.GetExtrinsicMatrix(PyQOB.CameraID.CameraID_Right)
        truth = qob_emulator.ground_truth(X2_SERIAL)
        recorded = last_images(X2_SERIAL)
        assert camera.StartFixedLineScan(PyQOB.X2_CaptureOptions()), PyQOB.GetLastErrorMessage()
        assert camera.StopFixedLineScan()
        swept = last_images(X2_SERIAL)  # a fixed line scan's, swept by a line
    assert recorded.images.shape == (2, 21, 200, 320)
    assert (recorded.projector.width, recorded.projector.height) == (1920, 1080)
    # The right camera's columns, read between its pixels where it images the left's true points.
    right = decoded_columns(recorded.images[1].astype(float), recorded.patterns)
    to_right = np.reshape(extrinsic, (4, 4))
    seen = truth.points[::9, ::9].reshape(-1, 3)
    in_right = project(seen @ to_right[:3, :3].T + to_right[:3, 3], np.reshape(k, (3, 3)),
                       np.array(dist))
    inside = ((in_right >= 1) & (in_right < np.array([318, 198]))).all(1)
    assert inside.sum() > 300
    u, v = in_right[inside].T
    u0, v0 = np.floor(u).astype(int), np.floor(v).astype(int)
    fu, fv = u - u0, v - v0
    between = ((1 - fv) * ((1 - fu) * right[v0, u0] + fu * right[v0, u0 + 1]) +
               fv * ((1 - fu) * right[v0 + 1, u0] + fu * right[v0 + 1, u0 + 1]))
    true_columns = projector_pixels(seen[inside], recorded.projector)[:, 0]
    assert np.abs(between - true_columns).max() < 0.1
    assert swept.images.shape == (2, 64, 200, 320)
    assert [p.kind for p in swept.patterns] == ["gray"] * 8 + ["line"] * 56
    assert [p.shift for p in swept.patterns[8:]] == [k / 2 for k in range(56)]
    assert {p.period for p in swept.patterns} == {14, 28}


# --- pattern_images: refusals -----------------------------------------------------------------

NO_CAPTURE = f"device '{SERIAL}' has made no 3-D capture since its configuration"


@pytest.mark.parametrize("fidelity, captured, serial, code, message", [
    ("patterns", True, "NOBODY", -4, "no device with serial number 'NOBODY'"),
    ("analytic", True, SERIAL, -5,
     f"device '{SERIAL}' captures under the analytic fidelity, which records no pattern images "
     '(device key "fidelity": "patterns")'),
    ("patterns", False, SERIAL, -6, NO_CAPTURE),
])
def test_missing_pattern_images_are_refused_with_a_reason(fidelity, captured, serial, code,
                                                         message):
    with open_x1(scene(noise=False), fidelity=fidelity) as camera:
        if captured:
            capture(camera)
            assert camera.Capture2D()
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.pattern_images(serial)
    assert (refused.value.code, str(refused.value)) == (code, "qobemu_pattern_images: " + message)


def test_a_new_configuration_forgets_the_last_capture():
    with patterns_x1(False) as camera:
        capture(camera)
    qob_emulator.configure([x1_device(scene=scene(noise=False), fidelity="patterns")])
    with pytest.raises(qob_emulator.EmulatorError, match=NO_CAPTURE):
        qob_emulator.pattern_images(SERIAL)


def test_a_short_image_buffer_is_refused_before_anything_is_written():
    with patterns_x1(False) as camera:
        capture(camera)
    sizes = [ctypes.c_int() for _ in range(4)]
    buffer = np.full(1000, 7, np.uint8)
    code = qob_emulator._lib.qobemu_pattern_images(
        SERIAL.encode(), *map(ctypes.byref, sizes), buffer.ctypes.data, buffer.size, None)
    assert code == -1 and [s.value for s in sizes] == [1, 21, 320, 256]
    assert PyQOB.GetLastErrorMessage() == ("qobemu_pattern_images: the image buffer holds 1000 "
                                           "bytes, not 1 x 21 x 256 x 320")
    assert (buffer == 7).all()


# --- project ----------------------------------------------------------------------------------

def projector_images(*values):
    """Projector images of one grey level each."""
    return np.stack([np.full((800, 1280), value, np.uint8) for value in values])


def split_light(axis, at):
    """Three projector images: white on the pixels before `at` along the axis (0 rows,
    1 columns) and black beyond, all white, all black."""
    images = projector_images(WHITE, WHITE, BLACK)
    (images[0, at:] if axis == 0 else images[0, :, at:])[...] = BLACK
    return images


@pytest.mark.parametrize("axis", [0, 1])
def test_a_noise_free_device_shows_each_projector_pixel_where_its_next_capture_sees_it(axis):
    """Under a drift the next capture's pose is where the device stands: the light ends exactly
    at the projector pixel's edge, seen in the true points of that capture."""
    at = 640 if axis else 400
    with patterns_x1(False, drift={"translation": [4, 2, 0], "rotation": [0, 0.01, 0]}) as camera:
        capture(camera)
        half, lit, dark = qob_emulator.project(SERIAL, split_light(axis, at))[0]
        capture(camera)
        truth = qob_emulator.ground_truth(SERIAL)
        projector = last_images().projector
    coordinate = projector_pixels(truth.points, projector)[..., 1 - axis]
    shown = lit > dark + 10
    assert shown.mean() > 0.8
    before, beyond = shown & (coordinate < at - 0.5 - 1e-6), shown & (coordinate > at - 0.5 + 1e-6)
    assert before.sum() > 5000 and beyond.sum() > 5000
    np.testing.assert_array_equal(half[before], lit[before])
    np.testing.assert_array_equal(half[beyond], dark[beyond])


def test_with_noise_the_projector_s_defocus_blurs_its_pixels():
    with patterns_x1(True, PLANE) as camera:
        capture(camera)
        projector = last_images().projector
        truth = qob_emulator.ground_truth(SERIAL)
        half, lit, dark = qob_emulator.project(SERIAL, split_light(1, 640))[0].astype(float)
    offset = projector_pixels(truth.points, projector)[..., 0] - 639.5
    share = (half - dark) / np.maximum(lit - dark, 1)
    assert (lit - dark).min() > 20
    on_edge, away = np.abs(offset) < 0.1, np.abs(offset) > 4
    assert on_edge.sum() > 10
    assert ((share[on_edge] > 0.15) & (share[on_edge] < 0.85)).all()
    assert share[on_edge].mean() == pytest.approx(0.5, abs=0.1)
    np.testing.assert_array_equal(share[away].round(), offset[away] < 0)


@pytest.mark.parametrize("keys, law", [
    ({"exposure_ms": 22}, lambda s: 2 * s),
    ({"gain_db": 20 * math.log10(2)}, lambda s: 2 * s),
    ({"gamma": 2.0}, lambda s: 255 * (s / 255) ** 0.5),
])
def test_the_settings_act_on_the_light_as_a_capture_s_do(keys, law):
    with patterns_x1(False) as camera:
        images = projector_images(GREY)
        default = qob_emulator.project(SERIAL, images)[0, 0].astype(float)
        changed = qob_emulator.project(SERIAL, images, **keys)[0, 0].astype(float)
    measured = default > 20
    assert measured.mean() > 0.8
    # The default values are rounded: their linear signal lies within half a level of them.
    low, high = law(default[measured] - 0.5), law(default[measured] + 0.5)
    assert ((changed[measured] >= np.floor(low)) & (changed[measured] <= np.ceil(high))).all()


def test_brightness_scales_the_projector_s_light_and_colour_chooses_its_channels():
    red = dict(PLANE, color=[1, 0, 0])
    with patterns_x1(False, red) as camera:
        images = projector_images(WHITE, BLACK)
        blue = qob_emulator.project(SERIAL, images, exposure_ms=40).astype(float)[0]
        white = qob_emulator.project(SERIAL, images, exposure_ms=40, color="White")[0]
        dimmed = qob_emulator.project(SERIAL, images, exposure_ms=40, color="White",
                                      brightness=120)[0]
    light = white[0].astype(float) - white[1]
    assert light.mean() > 40
    np.testing.assert_array_equal(blue[0], blue[1])  # a red surface sends back no blue light
    np.testing.assert_allclose(dimmed[0] - white[1], light / 2, atol=1)


@pytest.mark.parametrize("ambient", [0, 0.5, 3])
def test_the_scene_s_ambient_light_adds_to_every_projected_image_in_proportion(ambient):
    """Ambient light alone (a black projector image) scales with its strength, and adds the same
    to the projector's light (a white one)."""
    images = projector_images(BLACK, WHITE)
    settings = {"exposure_ms": 25, "brightness": 120}
    with patterns_x1(False, PLANE):
        dark, lit = qob_emulator.project(SERIAL, images, **settings)[0].astype(float)
    with open_x1(dict(scene(PLANE, noise=False), ambient=ambient), fidelity="patterns"):
        dark_scaled, lit_scaled = qob_emulator.project(SERIAL, images, **settings)[0].astype(float)
    assert dark.min() > 10 and max(lit.max(), lit_scaled.max()) < 255
    # The values are rounded: each stands for a linear signal within half a level of it.
    low, high = np.floor(ambient * (dark - 0.5)), np.ceil(ambient * (dark + 0.5))
    assert ((dark_scaled >= low) & (dark_scaled <= high)).all()
    assert np.abs((lit_scaled - dark_scaled) - (lit - dark)).max() <= 2  # four rounded values


def test_projections_repeat_per_configuration_and_count_as_no_capture():
    images = projector_images(GREY, WHITE)

    def run(projections):
        """A new configuration: so many projections, then a capture."""
        with patterns_x1(True) as camera:
            projected = [qob_emulator.project(SERIAL, images) for _ in range(projections)]
            return projected, capture(camera)

    (first, second), points = run(2)
    (first_again, _), _ = run(2)
    _, unprojected_points = run(0)
    np.testing.assert_array_equal(first_again, first)
    assert np.count_nonzero(second != first) > first.size // 4
    np.testing.assert_array_equal(points, unprojected_points)


def test_an_x2_records_projector_images_in_both_cameras():
    qob_emulator.configure([x2_device(scene=scene(noise=False))])
    images = qob_emulator.project(X2_SERIAL, np.full((2, 1080, 1920), WHITE, np.uint8))
    none = qob_emulator.project(X2_SERIAL, np.empty((0, 1080, 1920), np.uint8))
    assert images.shape == (2, 2, 200, 320) and images.dtype == np.uint8
    assert none.shape == (2, 0, 200, 320)
    assert images.mean() > 10 and not np.array_equal(images[0], images[1])


# --- project: refusals ------------------------------------------------------------------------

@pytest.mark.parametrize("patterns, message", [
    ([[[0]]], "patterns must be a NumPy array, not list"),
    (np.zeros((1, 800, 1280)), "patterns must be uint8, not float64"),
    (np.zeros((800, 1280), np.uint8), r"not of shape \(800, 1280\)"),
    (np.zeros((1, 1280, 800), np.uint8), r"is 1280 x 800: patterns must be \(count, 800, 1280\)"),
    (np.zeros((1, 800, 2560), np.uint8)[:, :, ::2], "must be C-contiguous"),
])
def test_project_refuses_arrays_it_cannot_read_as_projector_images(patterns, message):
    qob_emulator.configure([x1_device(scene=scene(noise=False))])
    with pytest.raises(ValueError, match=message):
        qob_emulator.project(SERIAL, patterns)


def test_project_takes_numpy_numbers_and_names_a_keyword_it_cannot_take():
    qob_emulator.configure([x1_device(scene=scene(noise=False))])
    black = projector_images(BLACK)
    np.testing.assert_array_equal(
        qob_emulator.project(SERIAL, black, exposure_ms=np.float32(20), brightness=np.int64(90)),
        qob_emulator.project(SERIAL, black, exposure_ms=20.0, brightness=90))
    with pytest.raises(ValueError, match="^project: exposure_ms is nan, and only finite"):
        qob_emulator.project(SERIAL, black, exposure_ms=float("nan"))


def call_project(settings, patterns, count, pattern_bytes, image_bytes):
    images = np.full(max(image_bytes, 1), 7, np.uint8)
    sizes = [ctypes.c_int() for _ in range(5)]
    code = qob_emulator._lib.qobemu_project(
        SERIAL.encode(), settings, patterns.ctypes.data, count, pattern_bytes,
        images.ctypes.data, image_bytes, *map(ctypes.byref, sizes))
    return code, PyQOB.GetLastErrorMessage(), [s.value for s in sizes], images


PROJECTOR = 800 * 1280
CAMERA = 256 * 320


@pytest.mark.parametrize("settings, count, pattern_bytes, image_bytes, code, message", [
    (None, 2, 2 * PROJECTOR - 1, 2 * CAMERA, -1,
     "the projector image buffer holds 2047999 bytes, not 2 x 800 x 1280"),
    (None, 2, 2 * PROJECTOR, 2 * CAMERA - 1, -1,
     "the camera image buffer holds 163839 bytes, not 1 x 2 x 256 x 320"),
    (None, 2**62, 2 * PROJECTOR, 2 * CAMERA, -1,
     f"the projector image buffer holds {2 * PROJECTOR} bytes, not {2**62} x 800 x 1280"),
    ("{", 1, PROJECTOR, CAMERA, -1, "settings: malformed JSON"),
    ('{"exposure": 5}', 1, PROJECTOR, CAMERA, -1, "settings: 'exposure' unknown field"),
    ('{"brightness": 2.5}', 1, PROJECTOR, CAMERA, -1, "settings: 'brightness' must be an integer"),
    ('{"exposure_ms": 500}', 1, PROJECTOR, CAMERA, -7,
     "settings: 'exposure_ms' 500 is outside 3 to 100"),
    ('{"color": "Red"}', 1, PROJECTOR, CAMERA, -5, "settings: the device has no Red light"),
    ('{"color": "Pink"}', 1, PROJECTOR, CAMERA, -1, "settings: 'color' \"Pink\" is none of"),
])
def test_project_refuses_short_buffers_and_bad_settings_before_writing(
        settings, count, pattern_bytes, image_bytes, code, message):
    qob_emulator.configure([x1_device(scene=scene(noise=False))])
    answer, reason, sizes, images = call_project(settings and settings.encode(),
                                                 np.zeros(2 * PROJECTOR, np.uint8), count,
                                                 pattern_bytes, image_bytes)
    assert answer == code
    assert reason.startswith("qobemu_project: " + message), reason
    assert (images == 7).all()
    if code == -1 and settings is None:
        assert sizes == [1280, 800, 1, 320, 256]


def test_project_names_the_device_it_cannot_find():
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.project("NOBODY", projector_images(WHITE))
    assert refused.value.code == -4
    assert str(refused.value) == "qobemu_project: no device with serial number 'NOBODY'"
