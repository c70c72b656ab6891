"""The protective cover of an X1 that has one: its states over a movement, synchronous and
asynchronous calls, and what a closed cover stops. No timing is asserted beyond the order of
states."""

import threading
import time

import pytest

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions
from support.cameras import error, listed_devices

Status = PyQOB.ProtectiveCoverStatus
SMALL = {"width": 320, "height": 256}



@pytest.fixture
def devices():
    return listed_devices([
        {"model": "X1", "serial": "COVER", "protective_cover": True, "resolution": SMALL},
        {"model": "X1", "serial": "BARE", "resolution": SMALL},
    ])


@pytest.fixture
def cam(devices):
    camera = X1.Create(devices[0])
    assert camera.Open()
    return camera


def status(camera):
    ok, value = camera.GetProtectiveCoverStatus()
    assert ok
    return value


def watch_until(camera, final, limit=10.0):
    """The distinct states seen, in order, until the cover reports final."""
    seen = [status(camera)]
    end = time.monotonic() + limit
    while seen[-1] != final and time.monotonic() < end:
        time.sleep(0.01)
        now = status(camera)
        if now != seen[-1]:
            seen.append(now)
    return seen


COVER_CALLS = [
    ("OpenProtectiveCover", lambda c: c.OpenProtectiveCover()),
    ("CloseProtectiveCover", lambda c: c.CloseProtectiveCover()),
    ("ResetProtectiveCover", lambda c: c.ResetProtectiveCover()),
    ("OpenProtectiveCoverAsync", lambda c: c.OpenProtectiveCoverAsync()),
    ("CloseProtectiveCoverAsync", lambda c: c.CloseProtectiveCoverAsync()),
    ("GetProtectiveCoverStatus", lambda c: c.GetProtectiveCoverStatus()[0]),
]


@pytest.mark.parametrize("name, call", COVER_CALLS, ids=[c[0] for c in COVER_CALLS])
def test_a_device_without_a_cover_refuses(devices, name, call):
    bare = X1.Create(devices[1])
    bare.Open()
    assert call(bare) is False
    assert error() == (-5, f"X1::{name}: this device has no protective cover")
    assert bare.GetProtectiveCoverStatus() == (False, Status.ProtectiveCoverStatus_Unknown)
    assert bare.Capture(X1_CaptureOptions())  # nothing in the way


def test_starts_closed_and_stops_captures(cam):
    assert status(cam) == Status.ProtectiveCoverStatus_Closed
    for capture in (lambda: cam.Capture(X1_CaptureOptions()), cam.Capture2D,
                    lambda: cam.GetAutoCaptureSetting()[0]):
        assert capture() is False
        assert error()[0] == -6 and error()[1].endswith(": the protective cover is not open")


def test_synchronous_open_and_close(cam):
    assert cam.OpenProtectiveCover()
    assert status(cam) == Status.ProtectiveCoverStatus_Open
    assert cam.Capture(X1_CaptureOptions()) and cam.Capture2D()
    assert cam.OpenProtectiveCover()  # already open: nothing to do
    assert cam.CloseProtectiveCover()
    assert status(cam) == Status.ProtectiveCoverStatus_Closed
    assert cam.Capture2D() is False


def test_asynchronous_movements_show_their_way(cam):
    assert cam.OpenProtectiveCoverAsync()
    assert watch_until(cam, Status.ProtectiveCoverStatus_Open) == [
        Status.ProtectiveCoverStatus_Opening, Status.ProtectiveCoverStatus_Open]
    assert cam.CloseProtectiveCoverAsync()
    assert watch_until(cam, Status.ProtectiveCoverStatus_Closed) == [
        Status.ProtectiveCoverStatus_Closing, Status.ProtectiveCoverStatus_Closed]


def test_no_capture_while_the_cover_moves(cam):
    cam.OpenProtectiveCoverAsync()
    assert cam.Capture2D() is False
    assert error() == (-6, "X1::Capture2D: the protective cover is not open")
    watch_until(cam, Status.ProtectiveCoverStatus_Open)
    assert cam.Capture2D()


def test_turning_back_halfway(cam):
    cam.OpenProtectiveCoverAsync()
    cam.CloseProtectiveCoverAsync()
    assert watch_until(cam, Status.ProtectiveCoverStatus_Closed) in (
        [Status.ProtectiveCoverStatus_Closing, Status.ProtectiveCoverStatus_Closed],
        [Status.ProtectiveCoverStatus_Closed])


def test_reset_closes(cam):
    cam.OpenProtectiveCover()
    assert cam.ResetProtectiveCover()
    assert status(cam) == Status.ProtectiveCoverStatus_Closed
    assert cam.ResetProtectiveCover()
    assert status(cam) == Status.ProtectiveCoverStatus_Closed


def test_a_waiting_open_fails_when_sent_back(cam):
    outcome = []
    opener = threading.Thread(target=lambda: outcome.append(
        (cam.OpenProtectiveCover(), PyQOB.GetLastError(), PyQOB.GetLastErrorMessage())))
    opener.start()
    while status(cam) != Status.ProtectiveCoverStatus_Opening:
        time.sleep(0.001)
    assert cam.CloseProtectiveCoverAsync()
    opener.join()
    assert outcome == [(False, -6, "X1::OpenProtectiveCover: the cover was sent the other way "
                                   "before it got there")]


def test_movements_need_an_open_camera_and_status_does_not(devices):
    camera = X1.Create(devices[0])
    assert camera.OpenProtectiveCover() is False
    assert error() == (-6, "X1::OpenProtectiveCover: camera is not open")
    assert status(camera) == Status.ProtectiveCoverStatus_Closed


def test_the_cover_belongs_to_the_device(devices, cam):
    cam.OpenProtectiveCover()
    cam.Close()
    X1.Destroy(cam)
    again = X1.Create(devices[0])
    assert status(again) == Status.ProtectiveCoverStatus_Open  # opening the camera touches nothing
    again.Open()
    assert status(again) == Status.ProtectiveCoverStatus_Open
    assert again.Capture2D()


def test_status_untouched(cam):
    qob_emulator.inject("X1::GetProtectiveCoverStatus", "untouched")
    assert cam.GetProtectiveCoverStatus() == (True, Status.ProtectiveCoverStatus_Unknown)
