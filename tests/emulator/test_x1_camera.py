"""The emulated X1 camera: life cycle, its results, capture checks, ranges and properties,
connection and concurrency. Through PyQOB, on small configured devices."""

import ctypes
import math
import threading

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions, X1_CustomTransformOptions
from support.cameras import error, listed_devices
from support.records import record_address, record_bytes
from support.threads import run_concurrently

SMALL = {"width": 320, "height": 256}
FAST = {"resolution": SMALL, "time_scale": 0}  # no waiting for the acquisition time
DEVICES = [
    {"model": "X1", "serial": "CAM-A", **FAST},
    {"model": "X1", "serial": "CAM-B", "port_type": "GigE", **FAST},
    {"model": "X2", "serial": "CAM-C", **FAST},
    {"model": "X1", "serial": "CAM-D", "capture_modes": ["Normal"], **FAST},
]



def handle(obj):
    return record_bytes(obj, 8)


@pytest.fixture
def devices():
    return listed_devices(DEVICES)


@pytest.fixture
def cam(devices):
    camera = X1.Create(devices[0])
    assert camera.IsValid()
    return camera


@pytest.fixture
def opened(cam):
    assert cam.Open()
    return cam


# --- life cycle -------------------------------------------------------------------------------


def dead_device(devices):
    PyQOB.Device.Destroy(devices[0])
    return devices[0]


def uninitialised(devices):
    PyQOB.SystemShutdown()
    return devices[0]


@pytest.mark.parametrize(
    "make, camid, code, reason",
    [
        (lambda d: d[0], PyQOB.CameraID_Right, -1, "X1::Create: the device has no camera 2"),
        (lambda d: d[0], PyQOB.CameraID_Both, -1, "X1::Create: the device has no camera 3"),
        (lambda d: d[2], PyQOB.CameraID_0, -5, "X1::Create: device CAM-C is an X2, not an X1"),
        (lambda d: PyQOB.SystemFindDevice("none"), PyQOB.CameraID_0, -2, "X1::Create: the handle"),
        (dead_device, PyQOB.CameraID_0, -2, "X1::Create: the handle names no live device"),
        (uninitialised, PyQOB.CameraID_0, -3, "X1::Create: the system is not initialised"),
    ],
)
def test_create_refusals(devices, make, camid, code, reason):
    camera = X1.Create(make(devices), camid)
    got = error()
    assert got[0] == code and got[1].startswith(reason)
    assert handle(camera) == bytes(8)
    assert not camera.IsValid()
    assert error() == got  # the check keeps the reason


def test_a_sensor_too_large_for_its_results():
    qob_emulator.configure([{"model": "X1", "serial": "BIG",
                             "resolution": {"width": 16384, "height": 8192}}])
    PyQOB.SystemInit()
    for _ in range(2):  # the failed attempt does not keep the device taken
        camera = X1.Create(PyQOB.SystemFindDevice("BIG"))
        assert error() == (-7, "X1::Create: cannot hold the capture results (camera image: size "
                               "16384x8192 exceeds the limit of 67108864 pixels)")
        assert handle(camera) == bytes(8)


def test_one_camera_per_device(devices):
    first = X1.Create(devices[0])
    second = X1.Create(devices[0])
    assert error() == (-6, "X1::Create: device CAM-A already has a camera object; destroy it first")
    assert handle(second) == bytes(8)
    other = X1.Create(devices[1])  # another device is free
    assert other.IsValid()
    X1.Destroy(first)
    again = X1.Create(devices[0])
    assert again.IsValid() and handle(again) != handle(first)


def test_destroy_clears_the_callers_handle(cam):
    old = handle(cam)
    qob_emulator.clear_journal()
    X1.Destroy(cam)
    assert handle(cam) == bytes(8)
    X1.Destroy(cam)
    assert error() == (-2, "X1::Destroy: the handle names no live camera")
    assert qob_emulator.journal()[0] == "X1::Destroy(#%d:%d)" % (old[0], old[4])
    assert qob_emulator.journal()[1] == "X1::Destroy(#0:0)"


def test_destroy_keeps_the_handle_when_told_untouched(cam):
    old = handle(cam)
    qob_emulator.inject("X1::Destroy", "untouched")
    X1.Destroy(cam)
    assert handle(cam) == old
    assert not cam.IsValid()  # the camera is gone all the same


CALLS = [
    ("Open", lambda c: c.Open()),
    ("IsOpen", lambda c: c.IsOpen()),
    ("IsPhysicallyConnected", lambda c: c.IsPhysicallyConnected()),
    ("Capture", lambda c: c.Capture(X1_CaptureOptions())),
    ("Capture2D", lambda c: c.Capture2D()),
    ("SetBandwidth", lambda c: c.SetBandwidth(100.0)),
    ("GetExposureTimeRange", lambda c: c.GetExposureTimeRange()[0]),
    ("GetCameraTemperature", lambda c: c.GetCameraTemperature(PyQOB.CameraTempSelector_Camera)[0]),
    ("SetBalanceRatio", lambda c: c.SetBalanceRatio(PyQOB.BalanceSelector_Red, 1.0)),
    ("GetIntrinsicParameters", lambda c: c.GetIntrinsicParameters()[0]),
    ("LoadCaptureOptionParameters", lambda c: c.LoadCaptureOptionParameters()[0]),
    ("GetAutoCaptureSetting", lambda c: c.GetAutoCaptureSetting()[0]),
    ("SaveSettingToFile", lambda c: c.SaveSettingToFile("never.json")),
    ("CheckRoi", lambda c: c.CheckRoi(PyQOB.ROI())),
    ("GetRoiRange", lambda c: c.GetRoiRange()[0]),
    ("GetProtectiveCoverStatus", lambda c: c.GetProtectiveCoverStatus()[0]),
]


@pytest.mark.parametrize("name, call", CALLS, ids=[c[0] for c in CALLS])
@pytest.mark.parametrize("which", ["destroyed", "forged"])
def test_calls_on_a_dead_handle_fail(cam, name, call, which):
    dead = X1()
    if which == "destroyed":
        X1.Destroy(cam)
        dead = cam
    assert call(dead) is False
    assert error() == (-2, f"X1::{name}: the handle names no live camera")


def test_dead_handle_gives_invalid_results_and_keeps_the_roi(cam):
    X1.Destroy(cam)
    for get in (cam.GetImage, cam.GetPointMap, cam.GetDepthMap, cam.GetConfidenceMap):
        result = get()
        assert error()[0] == -2
        assert handle(result) == bytes(8)
    roi = cam.AutoAdjustRoi(PyQOB.ROI(3, 5, 7, 9))
    assert (roi.x, roi.y, roi.width, roi.height) == (3, 5, 7, 9)


def test_open_close(cam):
    assert cam.IsOpen() is False
    assert cam.Open() and cam.Open()  # opening twice is fine
    assert cam.IsOpen() and cam.IsPhysicallyConnected()
    assert cam.Close() is None
    assert cam.IsOpen() is False
    assert cam.Capture(X1_CaptureOptions()) is False
    assert error() == (-6, "X1::Capture: camera is not open")


@pytest.mark.parametrize(
    "name, call",
    [
        ("Capture", lambda c: c.Capture(X1_CaptureOptions())),
        ("Capture", lambda c: c.Capture()),
        ("Capture2D", lambda c: c.Capture2D(X1_CaptureOptions())),
        ("AutoWhiteBalance", lambda c: c.AutoWhiteBalance(1, X1_CaptureOptions(), PyQOB.ROI())),
        ("GetAutoCaptureSetting", lambda c: c.GetAutoCaptureSetting()[0]),
        ("GetAutoHdrCaptureSetting", lambda c: c.GetAutoHdrCaptureSetting()[0]),
        ("GetAutoNoiseRemovalSetting", lambda c: c.GetAutoNoiseRemovalSetting(X1_CaptureOptions())[0]),
        ("GetCameraTemperature", lambda c: c.GetCameraTemperature(PyQOB.CameraTempSelector_Camera)[0]),
    ],
)
def test_device_work_needs_an_open_camera(cam, name, call):
    assert call(cam) is False
    assert error() == (-6, f"X1::{name}: camera is not open")


def test_injected_answers_win(cam):
    qob_emulator.inject("X1::Capture", 'result=true error=-8 message="X1::Capture: cable"')
    assert cam.Capture(X1_CaptureOptions()) is True  # the camera is closed, the answer says true
    assert error() == (-8, "X1::Capture: cable")
    qob_emulator.inject("X1::Open", "result=false")
    assert cam.Open() is False
    assert cam.IsOpen()  # the camera did open; only the answer was replaced


# --- results ----------------------------------------------------------------------------------


def views(camera):
    return (np.asarray(camera.GetImage()), np.asarray(camera.GetPointMap()),
            np.asarray(camera.GetDepthMap()), np.asarray(camera.GetConfidenceMap()))


def test_results_before_the_first_capture(cam):
    image, points, depth, confidence = views(cam)
    assert image.shape == (256, 320, 3) and not image.any()
    assert points.shape == (256, 320, 3) and np.isnan(points).all()
    normals = cam.GetPointMap().GetNormalDataPtr()  # always there, NaN until computed
    assert normals.IsValid() and np.isnan(np.asarray(normals)).all()
    assert depth.shape == (256, 320) and np.isnan(depth).all()
    assert confidence.shape == (256, 320) and not confidence.any()


def test_results_are_the_same_camera_objects_every_time(cam):
    for get in (cam.GetImage, cam.GetPointMap, cam.GetDepthMap, cam.GetConfidenceMap):
        first, second = get(), get()
        assert first is not second and handle(first) == handle(second) != bytes(8)


def test_views_taken_before_a_capture_show_the_new_data(opened):
    before = views(opened)
    before[0][...] = 7
    before[1][...] = 7.0
    before[2][...] = 7.0
    before[3][...] = 7.0
    assert opened.Capture(X1_CaptureOptions())
    after = views(opened)
    for old, new in zip(before, after):
        assert np.array_equal(old, new, equal_nan=True)
        assert not (old == 7).all()


def test_a_capture_result_cannot_be_destroyed(opened):
    image, pm = opened.GetImage(), opened.GetPointMap()
    np.asarray(image)[...] = 9
    PyQOB.Image.Destroy(image)
    assert error() == (-6, "Image::Destroy: the image belongs to a camera and ends with it")
    PyQOB.PointMap.Destroy(pm)
    assert error()[0] == -6
    assert image.IsValid() and pm.IsValid()
    assert (np.asarray(opened.GetImage()) == 9).all()


def test_results_end_with_the_camera(opened):
    results = [opened.GetImage(), opened.GetPointMap(), opened.GetDepthMap(),
               opened.GetConfidenceMap()]
    X1.Destroy(opened)
    assert not any(r.IsValid() for r in results)
    assert results[0].GetSize().width == 0


def test_a_refused_capture_changes_nothing(opened):
    image = np.asarray(opened.GetImage())
    image[...] = 5
    opts = X1_CaptureOptions()
    opts.exposure_time_3d = 2
    assert opened.Capture(opts) is False
    assert error() == (-7, "X1::Capture: exposure_time_3d 2 is outside 3 to 100")
    assert (image == 5).all()


def hdr(count, **entries):
    def change(o):
        o.hdr_exposure_times = count
        for setter, (index, value) in entries.items():
            assert getattr(o, setter)(index, value)

    return change


def setting(**fields):
    def change(o):
        for name, value in fields.items():
            setattr(o, name, value)

    return change


REFUSED = [
    (setting(exposure_time_3d=101), -7, "exposure_time_3d 101 is outside 3 to 100"),
    (setting(exposure_time_2d=2), -7, "exposure_time_2d 2 is outside 3 to 100"),
    (setting(gain_3d=20.5), -7, "gain_3d 20.5 is outside 0 to 20"),
    (setting(gain_2d=-1.0), -7, "gain_2d -1 is outside 0 to 20"),
    (setting(gamma_3d=0.2), -7, "gamma_3d 0.2 is outside 0.25 to 4"),
    (setting(gamma_2d=float("nan")), -7, "gamma_2d nan is outside 0.25 to 4"),
    (setting(projector_brightness=0), -7, "projector_brightness 0 is outside 1 to 240"),
    (setting(scan_times=5), -7, "scan_times 5 is outside 1 to 4"),
    (setting(hdr_exposure_times=4), -7, "hdr_exposure_times 4 is outside 0 to 3"),
    (setting(confidence_threshold=1.5), -7, "confidence_threshold 1.5 is outside 0 to 1"),
    (setting(calc_normal=True, calc_normal_radius=0), -7, "calc_normal_radius 0 is outside 1 to 64"),
    (setting(truncate_z_min=500.0, truncate_z_max=300.0), -7,
     "truncate_z_min 500 is above truncate_z_max 300"),
    (setting(truncate_z_max=float("inf")), -7,
     "truncate_z_min and truncate_z_max must be finite numbers"),
    (setting(smooth_sigma=float("nan")), -7, "smooth_sigma nan is outside 0 to 10"),
    (setting(smoothness=PyQOB.SmoothnessLevel_Weak, smooth_sigma=0.0), -7,
     "smooth_sigma 0 is outside 0.1 to 10"),
    (setting(capture_mode=PyQOB.CaptureMode_SwingLineScan), -5,
     "capture_mode 32 is not offered by this device (it offers Fast, Normal, Ultra, Robust, "
     "AntiInterReflection)"),
    (setting(roi=PyQOB.ROI(-8, 0, 64, 64)), -7,
     "roi: x, y, width and height must not be negative"),
]


@pytest.mark.parametrize("change, code, reason", REFUSED)
@pytest.mark.parametrize("operation", ["Capture", "Capture2D", "SaveCaptureOptionParameters"])
def test_options_outside_the_ranges_are_refused(opened, change, code, reason, operation):
    opts = X1_CaptureOptions()
    change(opts)
    assert getattr(opened, operation)(opts) is False
    assert error() == (code, f"X1::{operation}: {reason}")


def test_plain_exposure_is_not_checked_under_hdr(opened):
    opts = X1_CaptureOptions()
    opts.exposure_time_3d = 1000
    opts.hdr_exposure_times = 2
    assert opened.Capture(opts)
    opts.hdr_exposure_times = 0
    assert opened.Capture(opts) is False


def test_hdr_entries_are_checked_as_far_as_they_are_used(opened):
    opts = X1_CaptureOptions()
    # The accessors refuse this value, so it goes into the record directly: entry 2 of
    # hdr_exposure_time_content (byte 60 + 4 * 2).
    ctypes.c_int32.from_address(record_address(opts) + 68).value = 200
    opts.hdr_exposure_times = 2
    assert opened.Capture(opts)
    opts.hdr_exposure_times = 3
    assert opened.Capture(opts) is False
    assert error() == (-7, "X1::Capture: hdr_exposure_time_content[2] 200 is outside 3 to 100")


def test_capture_mode_the_device_lacks(devices):
    camera = X1.Create(devices[3])
    camera.Open()
    opts = X1_CaptureOptions()
    opts.capture_mode = PyQOB.CaptureMode_Fast
    assert camera.Capture(opts) is False
    assert error() == (-5, "X1::Capture: capture_mode 1 is not offered by this device (it offers "
                           "Normal)")
    assert camera.Capture(X1_CaptureOptions())


def test_capture_without_options_uses_the_saved_ones(opened):
    opts = X1_CaptureOptions()
    opts.roi = PyQOB.ROI(0, 0, 64, 64)
    assert opened.SaveCaptureOptionParameters(opts)
    assert opened.Capture() and opened.Capture2D()


def test_custom_transform_relative_to_a_board_needs_one(opened):
    transform = X1_CustomTransformOptions()
    transform.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
    assert opened.SetCustomTransformation(transform)
    assert opened.Capture(X1_CaptureOptions()) is False
    code, message = error()
    assert code == -5 and message.startswith("X1::Capture: the custom transform is relative")
    ok, back = opened.GetCustomTransformation()
    assert ok and back.coordinate_select == transform.coordinate_select


def test_custom_transform_must_be_finite(cam):
    transform = X1_CustomTransformOptions()
    transform.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_Camera
    matrix = np.eye(4)
    matrix[1, 3] = math.inf
    transform.SetTransform(matrix)
    assert cam.SetCustomTransformation(transform) is False
    assert error() == (-7, "X1::SetCustomTransformation: transform entry 7 is not a finite number")
    assert cam.GetCustomTransformation()[1].coordinate_select == 0


# --- properties -------------------------------------------------------------------------------


def test_ranges(cam):
    assert cam.GetExposureTimeRange() == (True, 3, 100)
    assert cam.GetGainRange() == (True, 0.0, 20.0)
    assert cam.GetGammaRange() == (True, 0.25, 4.0)
    for channel in (PyQOB.BalanceSelector_Red, PyQOB.BalanceSelector_Green,
                    PyQOB.BalanceSelector_Blue):
        assert cam.GetBalanceRange(channel) == (True, 0.5, 4.0)
        assert cam.GetBalanceRatio(channel) == (True, 1.0)


def test_balance_ratios(cam):
    assert cam.SetBalanceRatio(PyQOB.BalanceSelector_Red, 1.5)
    assert cam.SetBalanceRatio(PyQOB.BalanceSelector_Blue, 0.5)
    assert cam.GetBalanceRatio(PyQOB.BalanceSelector_Red) == (True, 1.5)
    assert cam.GetBalanceRatio(PyQOB.BalanceSelector_Blue) == (True, 0.5)
    assert cam.SetBalanceRatio(PyQOB.BalanceSelector_Green, 4.5) is False
    assert error() == (-7, "X1::SetBalanceRatio: ratio 4.5 is outside 0.5 to 4")
    assert cam.GetBalanceRatio(PyQOB.BalanceSelector_Green) == (True, 1.0)
    for call in (lambda: cam.SetBalanceRatio(PyQOB.BalanceSelector_None, 1.0),
                 lambda: cam.GetBalanceRatio(PyQOB.BalanceSelector_None)[0],
                 lambda: cam.GetBalanceRange(PyQOB.BalanceSelector_None)[0]):
        assert call() is False
        assert error()[0] == -1 and "selector 0 names no colour channel" in error()[1]


@pytest.mark.parametrize(
    "index, value, ok",
    [(0, 1.0, True), (0, 400.0, True), (0, 400.5, False), (0, 0.5, False),
     (1, 125.0, True), (1, 126.0, False), (0, float("nan"), False)],
)
def test_bandwidth_within_the_ports_limits(devices, index, value, ok):
    camera = X1.Create(devices[index])
    assert camera.SetBandwidth(value) is ok
    if not ok:
        port, top = ("USB", 400) if index == 0 else ("GigE", 125)
        assert error() == (-7, f"X1::SetBandwidth: bandwidth {value:g} MB/s is outside 1 to "
                               f"{top} for a {port} device")


def test_temperatures_rise_with_use(opened):
    parts = [getattr(PyQOB, "CameraTempSelector_" + n) for n in
             ("Camera", "CoreBoard", "FpgaCore", "Framegrabberboard", "Sensor", "SensorBoard")]
    before = [opened.GetCameraTemperature(p) for p in parts]
    assert all(ok and 25.0 <= t < 30.0 for ok, t in before)
    for _ in range(5):
        assert opened.Capture2D()
    after = [opened.GetCameraTemperature(p)[1] for p in parts]
    assert all(a > b for a, (_, b) in zip(after, before))
    assert len(set(after)) == len(after)  # each part has its own warm-up


def test_temperature_survives_a_new_camera_object(devices, opened):
    for _ in range(3):
        opened.Capture2D()
    warm = opened.GetCameraTemperature(PyQOB.CameraTempSelector_Sensor)[1]
    X1.Destroy(opened)
    again = X1.Create(devices[0])
    again.Open()
    assert again.GetCameraTemperature(PyQOB.CameraTempSelector_Sensor)[1] >= warm


def test_calibration(cam):
    ok, k, distortion = cam.GetIntrinsicParameters()
    assert ok and len(k) == 9 and len(distortion) == 5
    assert k[0] > 0 and k[4] > 0 and k[1] == k[3] == k[6] == k[7] == 0.0 and k[8] == 1.0
    assert 0 < k[2] < 320 and 0 < k[5] < 256
    ok, matrix = cam.GetExtrinsicMatrix()
    m = np.array(matrix).reshape(4, 4)
    assert ok and np.allclose(m[3], [0, 0, 0, 1])
    assert np.allclose(m[:3, :3] @ m[:3, :3].T, np.eye(3), atol=1e-6)


def test_calibration_untouched(cam):
    qob_emulator.inject("X1::GetIntrinsicParameters", "untouched")
    assert cam.GetIntrinsicParameters() == (True, [0.0] * 9, [0.0] * 5)


# --- region of interest -----------------------------------------------------------------------


def test_roi_range(cam):
    ok, r = cam.GetRoiRange()
    assert ok
    assert (r.x_step, r.y_step, r.width_step, r.height_step) == (8, 2, 16, 4)
    assert (r.width_min, r.height_min, r.width_max, r.height_max) == (64, 64, 320, 256)


@pytest.mark.parametrize(
    "roi, reason",
    [
        ((0, 0, 0, 0), None),
        ((8, 0, 0, 100), None),  # a zero extent is the whole image
        ((0, 0, 320, 256), None),
        ((256, 192, 64, 64), None),
        ((8, 2, 64, 64), None),
        ((4, 0, 64, 64), "x 4 is not a multiple of 8"),
        ((0, 1, 64, 64), "y 1 is not a multiple of 2"),
        ((0, 0, 72, 64), "width 72 is not a multiple of 16"),
        ((0, 0, 64, 66), "height 66 is not a multiple of 4"),
        ((0, 0, 48, 64), "width 48 is outside 64 to 320"),
        ((-8, 0, 64, 64), "x -8 is negative"),
        ((264, 0, 64, 64), "x + width = 328 reaches past the sensor's 320 pixels"),
        ((0, 200, 64, 64), "y + height = 264 reaches past the sensor's 256 pixels"),
    ],
)
def test_check_roi(cam, roi, reason):
    assert cam.CheckRoi(PyQOB.ROI(*roi)) is (reason is None)
    if reason:
        assert error() == (-7, "X1::CheckRoi: ROI(%d,%d,%d,%d): %s" % (*roi, reason))


@pytest.mark.parametrize(
    "roi, expected",
    [
        ((8, 2, 64, 64), (8, 2, 64, 64)),
        ((3, 3, 70, 70), (0, 2, 64, 68)),
        ((300, 250, 100, 100), (224, 156, 96, 100)),
        ((-50, -50, 10, 10), (0, 0, 64, 64)),
        ((0, 0, 5000, 5000), (0, 0, 320, 256)),
        ((13, 0, 0, 0), (13, 0, 0, 0)),
    ],
)
def test_auto_adjust_roi(cam, roi, expected):
    adjusted = cam.AutoAdjustRoi(PyQOB.ROI(*roi))
    got = (adjusted.x, adjusted.y, adjusted.width, adjusted.height)
    assert got == expected
    assert cam.CheckRoi(adjusted)
    again = cam.AutoAdjustRoi(adjusted)
    assert (again.x, again.y, again.width, again.height) == got


def test_odd_sensor_roi_rules():
    qob_emulator.configure([{"model": "X1", "serial": "ODD", "resolution": {"width": 100,
                                                                             "height": 50}}])
    PyQOB.SystemInit()
    camera = X1.Create(PyQOB.SystemFindDevice("ODD"))
    _, r = camera.GetRoiRange()
    # Extents are whole steps; a sensor below the minimum takes what it has.
    assert (r.width_min, r.width_max, r.height_min, r.height_max) == (64, 96, 48, 48)
    assert camera.CheckRoi(PyQOB.ROI(0, 2, 96, 48))
    adjusted = camera.AutoAdjustRoi(PyQOB.ROI(10, 10, 100, 100))
    assert (adjusted.x, adjusted.y, adjusted.width, adjusted.height) == (0, 2, 96, 48)


# --- connection and threads -------------------------------------------------------------------


def test_shutdown_disconnects_and_init_reconnects(opened):
    image = opened.GetImage()
    PyQOB.SystemShutdown()
    assert opened.IsValid() and image.IsValid()
    assert opened.IsPhysicallyConnected() is False
    assert opened.IsOpen() is False
    assert opened.Capture(X1_CaptureOptions()) is False
    assert error() == (-6, "X1::Capture: the device is not connected")
    assert opened.Open() is False
    assert opened.GetExposureTimeRange() == (True, 3, 100)
    assert PyQOB.SystemInit()
    assert opened.IsPhysicallyConnected()
    assert opened.IsOpen() is False
    assert opened.Capture(X1_CaptureOptions()) is False
    assert opened.Open() and opened.Capture(X1_CaptureOptions())


def test_a_new_configuration_leaves_the_old_camera_disconnected(opened):
    qob_emulator.configure(DEVICES)
    assert opened.IsPhysicallyConnected() is False
    assert opened.Capture2D() is False
    fresh = X1.Create(PyQOB.SystemFindDevice("CAM-A"))  # a new device, free for a camera
    assert fresh.IsValid() and fresh.Open() and fresh.Capture2D()
    X1.Destroy(opened)
    assert fresh.IsValid()


def test_reset_ends_every_camera(opened):
    image = opened.GetImage()
    qob_emulator.reset()
    assert not opened.IsValid() and not image.IsValid()


def test_two_cameras_capture_at_once(devices):
    cameras = [X1.Create(devices[0]), X1.Create(devices[1])]
    assert all(c.Open() for c in cameras)
    results = [[], []]

    def work(i):
        for _ in range(5):
            results[i].append(cameras[i].Capture(X1_CaptureOptions()))
            results[i].append(cameras[i].Capture2D())

    run_concurrently(work, 2)
    assert results == [[True] * 10, [True] * 10]


def test_one_camera_from_many_threads(opened):
    outcomes = []
    lock = threading.Lock()

    def work(i):
        for _ in range(3):
            ok = [opened.Capture(X1_CaptureOptions()), opened.Capture2D(),
                  opened.GetCameraTemperature(PyQOB.CameraTempSelector_Sensor)[0],
                  opened.SetBalanceRatio(PyQOB.BalanceSelector_Red, 1.0 + i / 10)]
            np.asarray(opened.GetPointMap()).sum()
            with lock:
                outcomes.extend(ok)

    run_concurrently(work, 4)
    assert all(outcomes)


def test_destroy_while_capturing_never_crashes(devices):
    camera = X1.Create(devices[0])
    camera.Open()
    # The same handle in a second object: one thread destroys while the other captures.
    copy = X1()
    ctypes.memmove(record_address(copy), record_address(camera), 8)
    outcomes = []

    def work(i):
        if i == 0:
            for _ in range(100_000):
                outcomes.append(copy.Capture2D())
                if not outcomes[-1]:
                    break
        else:
            X1.Destroy(camera)

    run_concurrently(work, 2)
    assert not copy.IsValid()
    assert outcomes[-1] is False and outcomes == sorted(outcomes, reverse=True)
