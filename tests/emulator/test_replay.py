"""Replay devices: recordings written by examples/record.py, played back by an emulated X1."""

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support.cameras import error, open_cameras, x1_device
from support.data_files import read_ply, read_png, write_png
from support.paths import EXAMPLES

FRAMES = 3
WIDTH, HEIGHT = 320, 256
SERIAL = "QX1-REPLAY-01"


def run_recorder(folder, *args, devices=None, tmp_path=None):
    """Runs examples/record.py in its own process, with the devices of a configuration file."""
    env = dict(os.environ)
    if devices is not None:
        config = tmp_path / "devices.json"
        config.write_text(json.dumps(devices))
        env["QOB_EMULATOR_CONFIG"] = str(config)
    run = subprocess.run([sys.executable, str(EXAMPLES / "record.py"), str(folder), *args],
                         capture_output=True, text=True, timeout=300, env=env)
    assert run.returncode == 0, run.stderr
    return run.stdout


@pytest.fixture(scope="module")
def recorded(tmp_path_factory):
    """One recording of an emulated X1, made by the example script in its own process."""
    folder = tmp_path_factory.mktemp("recording") / "rec"
    run_recorder(folder, "--emulate", "--frames", str(FRAMES), "--resolution",
                 f"{WIDTH}x{HEIGHT}")
    return folder


@pytest.fixture
def recording(recorded, tmp_path):
    """A copy of the recording that a test may change."""
    folder = tmp_path / "rec"
    shutil.copytree(recorded, folder)
    return folder


def replay_device(folder, serial=SERIAL, **keys):
    device = {"model": "X1", "serial": serial, "replay": str(folder), "time_scale": 0}
    device.update(keys)
    return device


def index_of(folder):
    return json.loads((folder / "index.json").read_text())


def write_index(folder, index):
    (folder / "index.json").write_text(json.dumps(index))


def recorded_frame(folder, i):
    """Frame i as the files hold it, read without the emulator: BGR image, points, depth."""
    names = index_of(folder)["frames"][i]
    image = read_png(folder / names["image"])[:, :, ::-1]
    _, vertices = read_ply(folder / names["point_map"])
    points = np.stack([vertices[c] for c in "xyz"], axis=-1).reshape(HEIGHT, WIDTH, 3)
    depth = np.load(folder / names["depth_map"])
    return image, points, depth


def results(camera):
    return (np.array(camera.GetImage()), np.array(camera.GetPointMap()),
            np.array(camera.GetDepthMap()), np.array(camera.GetConfidenceMap()),
            np.array(camera.GetPointMap().GetNormalDataPtr()))


def capture(camera, **fields):
    options = PyQOB.X1_CaptureOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    ok = camera.Capture(options)
    assert ok, PyQOB.GetLastErrorMessage()
    return results(camera)


# --- the recording ------------------------------------------------------------------------------

def test_the_recording_lists_its_files_and_what_the_device_reported(recorded):
    index = index_of(recorded)
    assert index["format_version"] == 1 and index["model"] == "X1"
    assert index["resolution"] == {"width": WIDTH, "height": HEIGHT}
    assert index["point_map_unit"] == "Millimeter"
    assert [f["image"] for f in index["frames"]] == [f"frame-{i:03d}.png" for i in range(FRAMES)]
    for frame in index["frames"]:
        assert all((recorded / name).is_file() for name in frame.values())
    assert index["capture_options"]["transform_to_camera"] is True
    # The same device, configured here, reports the same single-precision values.
    with open_cameras(x1_device(serial=index["serial"],
                                resolution={"width": WIDTH, "height": HEIGHT})) as (camera,):
        _, k, dist = camera.GetIntrinsicParameters()
        _, extrinsic = camera.GetExtrinsicMatrix()
    assert (index["camera_matrix"], index["distortion"], index["extrinsic"]) == (k, dist, extrinsic)


def test_recorded_frames_differ_so_that_their_order_shows(recorded):
    _, first, _ = recorded_frame(recorded, 0)
    _, second, _ = recorded_frame(recorded, 1)
    assert np.isfinite(first).any()
    assert not np.array_equal(first, second, equal_nan=True)


def test_the_recorder_takes_the_x1_with_the_serial_given(tmp_path):
    devices = [x1_device(serial="FIRST-X1"), x1_device(serial="MY-X1")]
    run_recorder(tmp_path / "rec", "--serial", "MY-X1", "--frames", "1", devices=devices,
                 tmp_path=tmp_path)
    index = index_of(tmp_path / "rec")
    assert index["serial"] == "MY-X1" and len(index["frames"]) == 1


def test_the_recorder_emulates_an_x1_when_none_is_listed(tmp_path):
    devices = [{"model": "X2", "serial": "ONLY-X2"}]
    out = run_recorder(tmp_path / "rec", "--frames", "1", "--resolution", "160x128",
                       devices=devices, tmp_path=tmp_path)
    assert "no X1 listed" in out
    index = index_of(tmp_path / "rec")
    assert index["resolution"] == {"width": 160, "height": 128}
    qob_emulator.configure([replay_device(tmp_path / "rec")])


# --- playing back ------------------------------------------------------------------------------

def test_captures_play_the_frames_back_exactly_in_order_and_loop(recorded):
    expected = [recorded_frame(recorded, i) for i in range(FRAMES)]
    with open_cameras(replay_device(recorded)) as (camera,):
        for k in range(2 * FRAMES + 1):
            image, points, depth, confidence, normals = capture(camera)
            want_image, want_points, want_depth = expected[k % FRAMES]
            assert np.array_equal(image, want_image)
            assert np.array_equal(points, want_points, equal_nan=True)
            assert np.array_equal(depth, want_depth, equal_nan=True)
            assert np.array_equal(confidence, np.isfinite(want_points).all(axis=2).astype(float))
            assert np.isnan(normals).all()


def test_a_replay_device_has_no_scene_truth(recorded):
    with open_cameras(replay_device(recorded)) as (camera,):
        capture(camera)
        with pytest.raises(qob_emulator.EmulatorError) as refused:
            qob_emulator.ground_truth(SERIAL)
    assert refused.value.code == -5
    assert str(refused.value) == (f"qobemu_ground_truth: device '{SERIAL}' replays a recording "
                                  "and has no scene truth")


@pytest.mark.parametrize("call, operation, lacks", [
    (lambda: qob_emulator.pattern_images(SERIAL), "qobemu_pattern_images", "projects no patterns"),
    (lambda: qob_emulator.project(SERIAL, np.zeros((1, 800, 1280), np.uint8)), "qobemu_project",
     "has no scene to light"),
])
def test_a_replay_device_records_no_pattern_images_and_lights_no_scene(recorded, call, operation,
                                                                       lacks):
    with open_cameras(replay_device(recorded)) as (camera,):
        capture(camera)
        with pytest.raises(qob_emulator.EmulatorError) as refused:
            call()
    assert refused.value.code == -5
    assert str(refused.value) == f"{operation}: device '{SERIAL}' replays a recording and {lacks}"


def test_a_2d_capture_takes_the_next_frame_s_image_and_its_turn(recorded):
    expected = [recorded_frame(recorded, i) for i in range(FRAMES)]
    with open_cameras(replay_device(recorded)) as (camera,):
        assert camera.Capture2D()
        image, points, *_ = results(camera)
        assert np.array_equal(image, expected[0][0])
        assert np.isnan(points).all()  # nothing captured in 3-D yet
        _, points, *_ = capture(camera)
        assert np.array_equal(points, expected[1][1], equal_nan=True)


def test_the_camera_reports_the_recorded_intrinsics_and_extrinsic(recording):
    index = index_of(recording)
    index["camera_matrix"] = [400.25, 0, 161.5, 0, 401.75, 127.0, 0, 0, 1]
    index["distortion"] = [-0.125, 0.0625, 0.001, -0.002, 0.0]
    turn = np.array([[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]])
    matrix = np.eye(4)
    matrix[:3, :3], matrix[:3, 3] = turn, [-80.5, 2.0, 3.25]
    index["extrinsic"] = matrix.ravel().tolist()
    write_index(recording, index)
    with open_cameras(replay_device(recording)) as (camera,):
        ok, k, dist = camera.GetIntrinsicParameters()
        assert ok and k == index["camera_matrix"]
        assert dist == [float(np.float32(v)) for v in index["distortion"]]
        ok, extrinsic = camera.GetExtrinsicMatrix()
        assert ok and extrinsic == index["extrinsic"]
        assert camera.GetRoiRange()[1].width_max == WIDTH
        # The projector frame is the recorded extrinsic applied to the recorded points.
        _, points, *_ = capture(camera, transform_to_camera=False)
    _, camera_points, _ = recorded_frame(recording, 0)
    assert np.allclose(points, camera_points @ turn.T + matrix[:3, 3], rtol=0, atol=1e-9,
                       equal_nan=True)


def test_roi_truncation_and_the_custom_transform_apply_to_the_recording(recorded):
    _, points, depth = recorded_frame(recorded, 0)
    valid_depth = depth[np.isfinite(depth)]
    cut = float(np.median(valid_depth))
    roi = PyQOB.ROI(40, 30, 100, 80)
    with open_cameras(replay_device(recorded)) as (camera,):
        _, got, got_depth, confidence, _ = capture(camera, roi=roi, truncate_z_max=cut)
        transform = PyQOB.X1_CustomTransformOptions()
        transform.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_Camera
        shift = np.eye(4)
        shift[:3, 3] = [5, -6, 7]
        transform.SetTransform(shift)
        assert camera.SetCustomTransformation(transform)
        _, moved, *_ = capture(camera)
    inside = np.zeros((HEIGHT, WIDTH), bool)
    inside[30:110, 40:140] = True
    kept = inside & (depth <= cut)
    assert np.array_equal(got[kept], points[kept], equal_nan=True)
    assert np.isnan(got[~kept]).all() and np.isnan(got_depth[~kept]).all()
    assert (confidence[~kept] == 0).all() and kept.any()
    _, second, _ = recorded_frame(recorded, 1)
    assert np.array_equal(moved, second + [5, -6, 7], equal_nan=True)


def test_normals_are_estimated_from_the_recorded_points(recorded):
    _, points, _ = recorded_frame(recorded, 0)
    with open_cameras(replay_device(recorded)) as (camera,):
        _, got, _, _, normals = capture(camera, calc_normal=True, calc_normal_radius=3)
    assert np.array_equal(got, points, equal_nan=True)
    found = np.isfinite(normals).all(axis=2)
    assert found.sum() > 0.5 * np.isfinite(points).all(axis=2).sum()
    assert not (found & ~np.isfinite(points).all(axis=2)).any()
    n, p = normals[found], points[found]
    assert np.allclose(np.linalg.norm(n, axis=1), 1.0)
    assert ((n * p).sum(axis=1) < 0).all()  # turned towards the camera


def test_downsampling_thins_the_recorded_points(recorded):
    _, points, _ = recorded_frame(recorded, 0)
    with open_cameras(replay_device(recorded)) as (camera,):
        _, got, *_ = capture(camera, downsample_distance=5.0)
    kept = np.isfinite(got).all(axis=2)
    assert 0 < kept.sum() < 0.5 * np.isfinite(points).all(axis=2).sum()
    assert np.array_equal(got[kept], points[kept])


@pytest.mark.parametrize("tune", [
    lambda c: c.GetAutoCaptureSetting()[0],
    lambda c: c.GetAutoHdrCaptureSetting()[0],
    lambda c: c.AutoWhiteBalance(1, PyQOB.X1_CaptureOptions(), PyQOB.ROI()),
])
def test_tuning_is_refused_on_a_replay_device(recorded, tune):
    with open_cameras(replay_device(recorded)) as (camera,):
        assert tune(camera) is False
        code, message = error()
    assert code == -5 and "a replay device plays back recorded images" in message


def test_the_calibration_board_frame_is_refused_for_want_of_a_scene(recorded):
    with open_cameras(replay_device(recorded)) as (camera,):
        transform = PyQOB.X1_CustomTransformOptions()
        transform.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
        assert camera.SetCustomTransformation(transform)
        assert not camera.Capture(PyQOB.X1_CaptureOptions())
        assert error()[0] == -5


def test_noise_removal_settings_are_measured_on_the_recording(recorded):
    with open_cameras(replay_device(recorded)) as (camera,):
        ok, tuned = camera.GetAutoNoiseRemovalSetting(PyQOB.X1_CaptureOptions())
    assert ok, PyQOB.GetLastErrorMessage()
    assert tuned.noise_removal_distance > 0


def test_a_relative_folder_is_relative_to_the_current_directory(recorded, monkeypatch):
    monkeypatch.chdir(recorded.parent)
    with open_cameras(replay_device("rec")) as (camera,):
        _, points, *_ = capture(camera)
    assert np.array_equal(points, recorded_frame(recorded, 0)[1], equal_nan=True)


def test_float32_depth_plays_back_widened(recording):
    name = index_of(recording)["frames"][0]["depth_map"]
    depth32 = np.load(recording / name).astype(np.float32)
    np.save(recording / name, depth32)
    with open_cameras(replay_device(recording)) as (camera,):
        _, _, depth, *_ = capture(camera)
    assert np.array_equal(depth, depth32.astype(np.float64), equal_nan=True)


def test_point_maps_in_metres_and_grey_images_play_back(recording):
    index = index_of(recording)
    names = index["frames"][0]
    _, points, _ = recorded_frame(recording, 0)
    size = PyQOB.Size(WIDTH, HEIGHT)
    loaded = PyQOB.PointMap.CreateFromFile(str(recording / names["point_map"]), size,
                                           PyQOB.Millimeter)
    assert loaded.Save(str(recording / names["point_map"]), PyQOB.Meter, False)
    grey = np.arange(WIDTH * HEIGHT, dtype=np.uint32).reshape(HEIGHT, WIDTH).astype(np.uint8)
    write_png(recording / names["image"], grey)
    index["point_map_unit"] = "Meter"
    write_index(recording, index)
    with open_cameras(replay_device(recording)) as (camera,):
        image, got, *_ = capture(camera)
    assert np.allclose(got, points, rtol=1e-15, atol=0, equal_nan=True)
    assert np.array_equal(image, np.repeat(grey[:, :, None], 3, axis=2))


def test_a_configuration_file_may_name_a_replay_device(recorded, tmp_path, monkeypatch):
    path = tmp_path / "devices.json"
    path.write_text(json.dumps([replay_device(recorded)]))
    monkeypatch.setenv("QOB_EMULATOR_CONFIG", str(path))
    assert PyQOB.SystemInit(), PyQOB.GetLastErrorMessage()
    [device] = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)[1]
    assert device.GetDeviceInfo()[1].sn == SERIAL
    PyQOB.SystemShutdown()
    (recorded.parent / "rec-broken").mkdir(exist_ok=True)
    path.write_text(json.dumps([replay_device(recorded.parent / "rec-broken")]))
    assert not PyQOB.SystemInit()
    assert PyQOB.GetLastErrorMessage().startswith(
        f"SystemInit: configuration file '{path}': device 0: replay file 'index.json': ")


# --- refusals ----------------------------------------------------------------------------------

def remove(name):
    return lambda folder: (folder / name).unlink()


def truncate(name, keep=0.5):
    def change(folder):
        data = (folder / name).read_bytes()
        (folder / name).write_bytes(data[:int(len(data) * keep)])
    return change


def replace(name, data):
    return lambda folder: (folder / name).write_bytes(data)


def save_npy(name, array):
    return lambda folder: np.save(folder / name, array)


def npy_header(text):
    return b"\x93NUMPY\x01\x00" + len(text).to_bytes(2, "little") + text


def small_png(name):
    def change(folder):
        image = PyQOB.ImageCreate(PyQOB.ImageTypeEnum.BGR8, PyQOB.Size(160, 128))
        assert image.SaveImage(str(folder / name))
    return change


def edit_index(**changes):
    def change(folder):
        index = index_of(folder)
        for key, value in changes.items():
            if value is None:
                del index[key]
            else:
                index[key] = value
        write_index(folder, index)
    return change


def edit_frame(i, **changes):
    def change(folder):
        index = index_of(folder)
        index["frames"][i].update(changes)
        write_index(folder, index)
    return change


def many_frames(folder):
    index = index_of(folder)
    index["frames"] = index["frames"] * 1000
    write_index(folder, index)


IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


@pytest.mark.parametrize("change, reason", [
    (remove("index.json"), "replay file 'index.json': No such file or directory"),
    (remove("frame-001.ply"), "replay file 'frame-001.ply': No such file or directory"),
    (remove("frame-002.png"), "replay file 'frame-002.png': No such file or directory"),
    (small_png("frame-001.png"), "replay file 'frame-001.png': is 160x128; the recording is 320x256"),
    (save_npy("frame-002.npy", np.zeros((HEIGHT, WIDTH - 1))),
     "replay file 'frame-002.npy': has shape (256, 319); the recording needs (256, 320)"),
    (replace("index.json", b'{"format_version": 1,'), "replay file 'index.json': malformed JSON: "),
    (replace("index.json", b"[]"), "replay file 'index.json': must be a JSON object"),
    (truncate("frame-000.png"), "replay file 'frame-000.png': "),
    (replace("frame-000.png", b"\x89PNG\r\n\x1a\n garbage"), "replay file 'frame-000.png': "),
    (truncate("frame-001.ply"), "replay file 'frame-001.ply': is truncated"),
    (replace("frame-001.ply", b"ply\nformat binary_little_endian 1.0\nend_header\n"),
     "replay file 'frame-001.ply': has no vertex element"),
    (replace("frame-001.ply", b"ply\nform\xe1t ascii 1.0\n"),
     "replay file 'frame-001.ply': has an unknown header line 'form\\xe1t'"),
    (replace("frame-002.npy", npy_header(b"{'descr\xb7': '<f8'}")),
     "replay file 'frame-002.npy': header has an unknown key 'descr?'"),
    (truncate("frame-002.npy", 0.9), "replay file 'frame-002.npy': holds "),
    (replace("frame-002.npy", b"not numpy"), "replay file 'frame-002.npy': is not a NumPy .npy file"),
    (replace("frame-002.npy", npy_header(b"{'descr': '<f8', 'shape': (2,")),
     "replay file 'frame-002.npy': header has a malformed value for 'shape'"),
    (replace("frame-002.npy", npy_header(b"{'descr': '<f8', 'shape': (256, 320), }")),
     "replay file 'frame-002.npy': header lacks 'fortran_order'"),
    (save_npy("frame-002.npy", np.zeros((HEIGHT, WIDTH), np.int32)),
     "replay file 'frame-002.npy': holds values of type '<i4'"),
    (save_npy("frame-002.npy", np.asfortranarray(np.zeros((HEIGHT, WIDTH)))),
     "replay file 'frame-002.npy': is in Fortran order"),
    (save_npy("frame-002.npy", np.zeros((HEIGHT, WIDTH, 1))),
     "replay file 'frame-002.npy': has 3 dimensions"),
    (save_npy("frame-002.npy", np.zeros((HEIGHT, WIDTH), ">f8")),
     "replay file 'frame-002.npy': holds values of type '>f8'"),
    (edit_index(frames=None), "replay file 'index.json': field 'frames': is required"),
    (edit_index(frames=[]), "replay file 'index.json': field 'frames': must be a non-empty list"),
    (edit_index(format_version=2), "replay file 'index.json': field 'format_version': 2 is not"),
    (edit_index(model="X2"), "replay file 'index.json': field 'model': \"X2\": only recordings"),
    (edit_index(colour=1), "replay file 'index.json': field 'colour': unknown field (known: "
     "format_version, model, serial, resolution, camera_matrix, distortion, extrinsic, frames, "
     "point_map_unit, capture_options, sdk_version)"),
    (edit_index(resolution={"width": 640, "height": 512}),
     "replay file 'frame-000.png': is 320x256; the recording is 640x512"),
    (edit_index(camera_matrix=[400, 1, 160, 0, 400, 128, 0, 0, 1]),
     "replay file 'index.json': field 'camera_matrix': must be (fx, 0, cx, 0, fy, cy, 0, 0, 1)"),
    (edit_index(distortion=[0, 0, 0, 0]),
     "replay file 'index.json': field 'distortion': must be a list of 5 numbers"),
    (edit_index(extrinsic=[2] + IDENTITY[1:]),
     "replay file 'index.json': field 'extrinsic': its 3 x 3 part is not a rotation"),
    (edit_index(extrinsic=IDENTITY[:12] + [0, 0, 1, 1]),
     "replay file 'index.json': field 'extrinsic': the last row must be 0, 0, 0, 1"),
    (edit_index(point_map_unit="inch"),
     "replay file 'index.json': field 'point_map_unit': \"inch\" is none of \"Millimeter\", "
     "\"Meter\""),
    (edit_frame(1, image=7), "replay file 'index.json': field 'frames[1].image': must be a text"),
    (edit_frame(1, depth_map="../rec/frame-001.npy"),
     "replay file 'index.json': field 'frames[1].depth_map': '../rec/frame-001.npy' leaves"),
    (edit_frame(0, point_map="/etc/passwd"),
     "replay file 'index.json': field 'frames[0].point_map': '/etc/passwd' is not relative"),
    (edit_frame(2, normals="x.ply"), "replay file 'index.json': field 'frames[2].normals': unknown"),
    (many_frames, "replay file 'index.json': 3000 frames of 320x256 take 8203 MiB; the "
                  "recordings of one configuration may take at most 1024 MiB"),
])
def test_a_bad_recording_is_refused_naming_the_file_and_changes_nothing(recording, change,
                                                                        reason):
    qob_emulator.configure([x1_device(serial="KEPT")])
    change(recording)
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure([replay_device(recording)])
    assert refused.value.code == -9
    assert str(refused.value).startswith("qobemu_configure: device 0: " + reason), refused.value
    assert PyQOB.SystemInit()
    [device] = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)[1]
    assert device.GetDeviceInfo()[1].sn == "KEPT"


NO_SCENE = "a replay device plays back its recording and has no scene to place"


@pytest.mark.parametrize("device, field, reason", [
    ({"scene": {"objects": []}}, "scene", NO_SCENE),
    ({"pose": {"translation": [0, 0, 1]}}, "pose", NO_SCENE),
    ({"drift": {"translation": [0, 0, 1]}}, "drift", NO_SCENE),
    ({"scale_error": 0.01}, "scale_error", NO_SCENE),
    ({"fidelity": "patterns"}, "fidelity", NO_SCENE),
    ({"resolution": {"width": WIDTH, "height": HEIGHT}}, "resolution",
     "a replay device has the resolution of its recording"),
    ({"model": "X2"}, "replay", "model X2 cannot replay a recording; only an X1 can"),
    ({"replay": 3}, "replay", "must be the path of the recording's folder (a text)"),
    ({"replay": ""}, "replay", "must be the path of the recording's folder (a text)"),
    ({"replay": "/nonexistent/recording"}, "replay",
     "folder '/nonexistent/recording': No such file or directory"),
])
def test_a_bad_replay_device_is_refused(recorded, device, field, reason):
    config = [x1_device(serial="FIRST"), {**replay_device(recorded), **device}]
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure(config)
    assert refused.value.code == -9
    assert str(refused.value) == f"qobemu_configure: device 1: field '{field}': {reason}"


def test_replay_folder_that_is_a_file_is_refused(recorded):
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure([replay_device(recorded / "index.json")])
    assert str(refused.value).endswith("index.json' is not a folder")


def test_two_replay_devices_may_play_one_recording(recorded):
    with open_cameras(replay_device(recorded), replay_device(recorded, serial="OTHER")) as cams:
        first = capture(cams[0])[1]
        capture(cams[1])
        second = capture(cams[1])[1]
    assert np.array_equal(first, recorded_frame(recorded, 0)[1], equal_nan=True)
    assert np.array_equal(second, recorded_frame(recorded, 1)[1], equal_nan=True)
