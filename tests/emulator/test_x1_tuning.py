"""The X1 camera on a rendered scene: what its captures hand over, the output frames, the count of
captures, and automatic tuning (white balance, exposure, HDR, noise removal) checked on captures
made with what the tuning chose."""

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions, X1_CustomTransformOptions
from support.cameras import error, open_x1, open_x2

SMALL = {"width": 320, "height": 256}
Coordinate = PyQOB.X1CustomTransformCoordinate


def plane(z=450.0, albedo=0.6):
    return {"type": "plane", "point": [0, 0, z], "normal": [0, 0, -1], "albedo": albedo}


def device(serial, objects, noise=False, **extra):
    return {"model": "X1", "serial": serial, "resolution": SMALL, "time_scale": 0,
            "scene": {"seed": 3, "noise": noise, "objects": objects}, **extra}


def open_camera(*configuration):
    qob_emulator.configure(list(configuration))
    assert PyQOB.SystemInit()
    camera = X1.Create(PyQOB.SystemFindDevice(configuration[0]["serial"]))
    assert camera.Open()
    return camera


def image_of(camera):
    return np.asarray(camera.GetImage()).astype(float)


def mean_colour(image, roi=None):
    """Mean blue, green, red over an ROI (x, y, width, height) or the whole image."""
    if roi:
        x, y, w, h = roi
        image = image[y:y + h, x:x + w]
    return image.reshape(-1, 3).mean(axis=0)


def options(**fields):
    opts = X1_CaptureOptions()
    for name, value in fields.items():
        setattr(opts, name, value)
    return opts


# --- what a capture hands over ----------------------------------------------------------------


def test_a_capture_fills_the_results():
    camera = open_camera(device("T", [plane()]))
    assert camera.Capture(X1_CaptureOptions())
    depth = np.asarray(camera.GetDepthMap())
    points = np.asarray(camera.GetPointMap())
    confidence = np.asarray(camera.GetConfidenceMap())
    valid = ~np.isnan(depth)
    assert valid.mean() > 0.5
    assert np.allclose(depth[valid], 450.0, atol=0.01)
    assert np.allclose(points[..., 2][valid], depth[valid])
    assert (confidence[valid] > 0).all() and (confidence[~valid] == 0).all()
    assert image_of(camera).mean() > 10


def test_the_3d_capture_takes_the_image_with_the_2d_settings():
    camera = open_camera(device("T", [plane()]))
    means = []
    for exposure in (4, 20):
        assert camera.Capture(options(exposure_time_2d=exposure))
        means.append(image_of(camera).mean())
    assert means[0] < means[1]
    depth = np.asarray(camera.GetDepthMap()).copy()
    assert camera.Capture2D(options(exposure_time_2d=4))  # 2-D only: the 3-D results stay
    assert np.array_equal(np.asarray(camera.GetDepthMap()), depth, equal_nan=True)
    assert image_of(camera).mean() == pytest.approx(means[0], rel=0.05)


def test_capture_without_options_uses_the_saved_ones():
    camera = open_camera(device("T", [plane()]))
    assert camera.Capture()
    bright = image_of(camera).mean()
    assert camera.SaveCaptureOptionParameters(options(exposure_time_2d=3))
    assert camera.Capture()
    assert image_of(camera).mean() < bright * 0.5
    # Python's Capture2D() passes the default record, so the saved options do not apply.
    assert camera.Capture2D()
    assert image_of(camera).mean() == pytest.approx(bright, rel=0.05)


# --- output frames ----------------------------------------------------------------------------


def test_points_in_the_projector_frame():
    camera = open_camera(device("T", [plane()]))
    camera.Capture(X1_CaptureOptions())
    in_camera = np.asarray(camera.GetPointMap()).copy()
    camera.Capture(options(transform_to_camera=False))
    in_projector = np.asarray(camera.GetPointMap())
    m = np.array(camera.GetExtrinsicMatrix()[1]).reshape(4, 4)
    valid = ~np.isnan(in_camera[..., 2])
    expected = in_camera[valid] @ m[:3, :3].T + m[:3, 3]
    assert np.allclose(in_projector[valid], expected, atol=1e-3)
    assert np.array_equal(np.isnan(in_projector[..., 2]), ~valid)


def test_custom_transform_in_the_camera_frame():
    camera = open_camera(device("T", [plane()]))
    camera.Capture(X1_CaptureOptions())
    plain = np.asarray(camera.GetPointMap()).copy()
    t = np.array([[0, -1, 0, 10], [1, 0, 0, -20], [0, 0, 1, 30], [0, 0, 0, 1]], dtype=float)
    transform = X1_CustomTransformOptions()
    transform.coordinate_select = Coordinate.CoordinateSelect_Camera
    transform.SetTransform(t)
    assert camera.SetCustomTransformation(transform)
    # transform_to_camera False does not matter once a custom frame is chosen
    assert camera.Capture(options(transform_to_camera=False))
    moved = np.asarray(camera.GetPointMap())
    valid = ~np.isnan(plain[..., 2])
    assert np.allclose(moved[valid], plain[valid] @ t[:3, :3].T + t[:3, 3], atol=1e-6)
    depth = np.asarray(camera.GetDepthMap())
    assert np.allclose(depth[valid], plain[..., 2][valid])  # depth stays in the camera frame


def test_custom_transform_relative_to_the_board():
    board = {"type": "board", "center": [0, 0, 450], "size": [400, 300]}
    try:
        camera = open_camera(device("T", [board]))
    except qob_emulator.EmulatorError as refused:
        if "not supported yet" not in str(refused):
            raise
        pytest.skip("the scene has no boards yet")
    transform = X1_CustomTransformOptions()
    transform.coordinate_select = Coordinate.CoordinateSelect_CaliBoard
    shift = np.eye(4)
    shift[2, 3] = 5.0
    transform.SetTransform(shift)
    assert camera.SetCustomTransformation(transform)
    # The unprinted board is black (albedo 0.05): at 450 mm its fringes stay below the default
    # contrast threshold.
    options = X1_CaptureOptions()
    options.light_contrast_threshold = 0
    assert camera.Capture(options)
    points = np.asarray(camera.GetPointMap())
    valid = ~np.isnan(points[..., 2])
    assert valid.mean() > 0.3
    # On the board, in its frame, every point lies in its plane; the shift moves them 5 mm.
    assert np.allclose(points[..., 2][valid], 5.0, atol=0.01)


# --- the count of captures --------------------------------------------------------------------


def depths(camera, calls):
    out = []
    for call in calls:
        assert call(camera)
        out.append(np.asarray(camera.GetDepthMap()).copy())
    return out


def test_captures_are_counted_from_the_configuration():
    noisy = device("N", [plane()], noise=True)
    calls = [lambda c: c.Capture(X1_CaptureOptions())] * 2
    camera = open_camera(noisy)
    first = depths(camera, calls)
    assert not np.array_equal(first[0], first[1], equal_nan=True)  # each capture its own noise
    camera = open_camera(noisy)  # a new configuration starts again at 0
    again = depths(camera, calls)
    assert all(np.array_equal(a, b, equal_nan=True) for a, b in zip(first, again))
    # A 2-D capture counts as well: after one, the next 3-D capture is capture 1.
    camera = open_camera(noisy)
    assert camera.Capture2D()
    assert np.array_equal(depths(camera, calls[:1])[0], first[1], equal_nan=True)
    # A new camera object on the same device goes on counting.
    X1.Destroy(camera)
    camera = X1.Create(PyQOB.SystemFindDevice("N"))
    camera.Open()
    assert not np.array_equal(depths(camera, calls[:1])[0], first[0], equal_nan=True)


# --- white balance ----------------------------------------------------------------------------


def test_auto_white_balance_makes_a_grey_roi_grey():
    camera = open_camera(device("T", [plane(albedo=0.5)]))
    assert camera.SetBalanceRatio(PyQOB.BalanceSelector_Red, 2.0)
    assert camera.SetBalanceRatio(PyQOB.BalanceSelector_Blue, 0.6)
    roi = (96, 64, 128, 128)
    camera.Capture2D()
    b, g, r = mean_colour(image_of(camera), roi)
    assert r / g > 1.5 and b / g < 0.8  # plainly tinted
    assert camera.AutoWhiteBalance(2, X1_CaptureOptions(), PyQOB.ROI(*roi))
    camera.Capture2D()
    b, g, r = mean_colour(image_of(camera), roi)
    assert r / g == pytest.approx(1.0, abs=0.03) and b / g == pytest.approx(1.0, abs=0.03)
    ratios = [camera.GetBalanceRatio(s)[1] for s in
              (PyQOB.BalanceSelector_Red, PyQOB.BalanceSelector_Green, PyQOB.BalanceSelector_Blue)]
    assert ratios[0] < 2.0 and ratios[2] > 0.6 and ratios[1] == 1.0


def test_auto_white_balance_refusals():
    camera = open_camera(device("T", [plane()]))
    assert camera.AutoWhiteBalance(0, X1_CaptureOptions(), PyQOB.ROI()) is False
    assert PyQOB.GetLastError() == -1
    assert camera.AutoWhiteBalance(1, X1_CaptureOptions(), PyQOB.ROI(3, 0, 64, 64)) is False
    assert PyQOB.GetLastError() == -7
    dark = open_camera(device("D", []))  # nothing to see: no colour to balance
    assert dark.AutoWhiteBalance(1, X1_CaptureOptions(), PyQOB.ROI()) is False
    assert PyQOB.GetLastError() == -6
    assert dark.GetBalanceRatio(PyQOB.BalanceSelector_Red) == (True, 1.0)


@pytest.mark.parametrize("model, open_model, options", [
    ("X1", open_x1, X1_CaptureOptions), ("X2", open_x2, PyQOB.X2_CaptureOptions)])
@pytest.mark.parametrize("frames, code", [(0, -1), (-5, -1), (101, -7)])
def test_both_models_refuse_white_balance_frames_outside_1_to_100_alike(model, open_model, options,
                                                                        frames, code):
    with open_model() as camera:
        assert camera.AutoWhiteBalance(frames, options(), PyQOB.ROI()) is False
        assert error() == (code, f"{model}::AutoWhiteBalance: frames {frames} is outside 1 to 100")


# --- exposure ---------------------------------------------------------------------------------


def roi_stats(camera, roi):
    x, y, w, h = roi
    image = np.asarray(camera.GetImage())[y:y + h, x:x + w]
    return image.mean(), (image.max(axis=2) >= 250).mean()


@pytest.mark.parametrize("albedo", [0.08, 0.5, 0.95])
def test_auto_exposure_brings_the_roi_to_its_target(albedo):
    camera = open_camera(device("T", [plane(albedo=albedo)]))
    roi = (64, 64, 192, 128)
    given = X1_CaptureOptions()
    ok, tuned = camera.GetAutoCaptureSetting(given, PyQOB.ROI(*roi))
    assert ok and tuned is not given and given.exposure_time_3d == 11
    assert tuned.hdr_exposure_times == 0
    assert camera.Capture(tuned)
    mean, saturated = roi_stats(camera, roi)
    assert 100 <= mean <= 160 and saturated < 0.01


def test_auto_exposure_follows_the_scene():
    times = []
    for albedo in (0.2, 0.8):
        camera = open_camera(device("T", [plane(albedo=albedo)]))
        _, tuned = camera.GetAutoCaptureSetting()
        times.append(tuned.exposure_time_3d * 10 ** (tuned.gain_3d / 20))
    assert times[0] > 2.5 * times[1]


def test_auto_exposure_without_saturating_a_bright_part():
    # A bright sphere on a dark plane: the mean cannot reach the target without clipping it.
    scene = [plane(albedo=0.05), {"type": "sphere", "center": [0, 0, 400], "radius": 40,
                                  "albedo": 0.95}]
    camera = open_camera(device("T", scene))
    ok, tuned = camera.GetAutoCaptureSetting()
    assert ok and camera.Capture2D(tuned)
    mean, saturated = roi_stats(camera, (0, 0, 320, 256))
    assert saturated < 0.01


def test_auto_hdr_covers_dark_and_bright_parts():
    scene = [plane(albedo=0.03), {"type": "box", "center": [0, 0, 420], "size": [120, 120, 20],
                                  "albedo": 0.95}]
    camera = open_camera(device("T", scene))
    ok, tuned = camera.GetAutoHdrCaptureSetting()
    assert ok and tuned.hdr_exposure_times >= 2
    effective = [tuned.GetHDRExposureTimeContent(i) * 10 ** (tuned.GetHDRGainContent(i) / 20)
                 for i in range(tuned.hdr_exposure_times)]
    assert effective == sorted(effective) and effective[-1] > 4 * effective[0]
    assert camera.Capture(tuned)
    hdr_valid = (~np.isnan(np.asarray(camera.GetDepthMap()))).mean()
    assert camera.Capture(X1_CaptureOptions())
    single_valid = (~np.isnan(np.asarray(camera.GetDepthMap()))).mean()
    assert hdr_valid >= single_valid


def test_auto_hdr_on_an_even_scene_needs_one_exposure():
    camera = open_camera(device("T", [plane(albedo=0.5)]))
    ok, tuned = camera.GetAutoHdrCaptureSetting()
    assert ok and tuned.hdr_exposure_times == 1


# --- noise removal ----------------------------------------------------------------------------


def test_auto_noise_removal_from_the_point_spacing():
    camera = open_camera(device("T", [plane(z=450.0)]))
    given = X1_CaptureOptions()
    ok, tuned = camera.GetAutoNoiseRemovalSetting(given)  # makes a capture of its own
    assert ok and given.noise_removal_distance == 0.0
    fx = camera.GetIntrinsicParameters()[1][0]
    spacing = 450.0 / fx  # mm between neighbouring pixels' points on the plane
    assert tuned.noise_removal_distance == pytest.approx(3 * spacing, rel=0.15)
    assert tuned.noise_removal_point_number >= 1 and tuned.use_auto_noise_removal is False
    far = open_camera(device("F", [plane(z=580.0)]))
    assert far.Capture(X1_CaptureOptions())
    _, tuned_far = far.GetAutoNoiseRemovalSetting(X1_CaptureOptions())
    assert tuned_far.noise_removal_distance > tuned.noise_removal_distance


def test_auto_noise_removal_needs_points():
    camera = open_camera(device("T", []))
    ok, tuned = camera.GetAutoNoiseRemovalSetting(X1_CaptureOptions())
    assert ok is False and PyQOB.GetLastError() == -6
