"""Feeds corpus files to the loaders a fuzz target covers, through the SDK and the emulator's
control API: `python replay.py TARGET FILE...`.

Prints a line "start NAME" before each file (so a crash names the file that caused it) and a JSON
line after it: {"file": NAME, "accepted": n, "tried": m, "problems": [...], "refusals":
[[code, message], ...]}. A loader may accept or
refuse a file; a refusal must leave a negative last error whose message names the operation, and
what a loader accepts must be usable. Run in a subprocess: a crash ends only this process.
"""

import json
import os
import re
import shutil
import sys
import tempfile

import numpy as np

import make_corpus  # its writers make the recordings that replay devices read
import PyQOB
import qob_emulator
from PyQOB import Size

MM = PyQOB.PointMapUnitEnum.Millimeter
METER = PyQOB.PointMapUnitEnum.Meter


class Outcome:
    def __init__(self):
        self.accepted = 0
        self.tried = 0
        self.problems = []
        self.refusals = []  # (code, message) of each refusal

    def refused(self, operation):
        """Checks the last error of a refusal by the SDK."""
        self.tried += 1
        code, message = PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()
        self.refusals.append((code, message))
        if code >= 0:
            self.problems.append(f"{operation} failed with the code {code}")
        if not message.startswith(operation + ": "):
            self.problems.append(f"{operation} failed with the message {message!r}")

    def control_refused(self, operation, code):
        """Checks a refusal by the control API, which answers with the code itself."""
        self.tried += 1
        message = PyQOB.GetLastErrorMessage()
        self.refusals.append((code, message))
        if code >= 0:
            self.problems.append(f"{operation} failed with the code {code}")
        if not message.startswith(operation + ": "):
            self.problems.append(f"{operation} failed with the message {message!r}")

    def ok(self, holds=True, what=""):
        self.tried += 1
        if holds:
            self.accepted += 1
        else:
            self.problems.append(what)


def image_file(path, out):
    operation = "Image::CreateFromFile"
    image = PyQOB.Image.CreateFromFile(path)
    if not image.IsValid():
        return out.refused(operation)
    size = image.GetSize()
    pixels = np.asarray(image)
    good_type = image.GetType() in (PyQOB.ImageTypeEnum.Mono8, PyQOB.ImageTypeEnum.BGR8)
    out.ok(good_type and size.width > 0 and size.height > 0 and
           pixels.shape[:2] == (size.height, size.width), f"an unusable image {pixels.shape}")
    PyQOB.Image.Destroy(image)


def ply_grid(data):
    """The grid the fuzz target asks for (tests/fuzz/ply_size.h): obj_info width and height
    when both are given, else one row of all vertices, else 1 x 1."""
    header = data.split(b"end_header", 1)[0]
    width = height = vertices = -1

    def extent(word):
        if not re.fullmatch(rb"[0-9]+", word):
            return -1
        return min(int(word), 2**31 - 1)

    for line in header.split(b"\n"):
        words = line.split()
        words += [b""] * (3 - len(words))
        if words[0] == b"obj_info" and words[1] == b"width":
            width = extent(words[2])
        if words[0] == b"obj_info" and words[1] == b"height":
            height = extent(words[2])
        if words[0] == b"element" and words[1] == b"vertex" and vertices < 0:
            vertices = extent(words[2])
    if width >= 0 and height >= 0:
        return width, height
    if vertices >= 0:
        return vertices, 1
    return 1, 1


def point_map_file(path, out):
    operation = "PointMap::CreateFromFile"
    with open(path, "rb") as f:
        width, height = ply_grid(f.read())
    for unit in (MM, METER):
        point_map = PyQOB.PointMap.CreateFromFile(path, Size(width, height), unit)
        if not point_map.IsValid():
            out.refused(operation)
            continue
        size = point_map.GetSize()
        points = np.asarray(point_map)
        out.ok((size.width, size.height) == (width, height) and
               points.shape == (height, width, 3), f"an unusable point map {points.shape}")
        PyQOB.PointMap.Destroy(point_map)


def device_config(path, out):
    with open(path, "rb") as f:
        code = qob_emulator._lib.qobemu_configure(f.read())
    if code != 0:
        return out.control_refused("qobemu_configure", code)
    # The configured devices are usable: listed, described, opened as their model.
    good = PyQOB.SystemInit()
    _, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    for device in devices:
        ok, info = device.GetDeviceInfo()
        good = good and ok
    PyQOB.SystemShutdown()
    qob_emulator.reset()
    out.ok(good, "configured devices that cannot be listed and described")


class SettingsCameras:
    """An X1 and an X2 of the default devices, made once per process."""

    def __init__(self):
        qob_emulator.reset()
        assert PyQOB.SystemInit()
        _, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
        infos = [d.GetDeviceInfo()[1] for d in devices]
        self.x1 = PyQOB.X1.Create(next(d for d, i in zip(devices, infos) if i.support_x1))
        self.x2 = PyQOB.X2.Create(next(d for d, i in zip(devices, infos) if i.support_x2))
        self.folder = tempfile.mkdtemp()


_cameras = None


def settings_file(path, out):
    global _cameras
    _cameras = _cameras or SettingsCameras()
    for model, camera in (("X1", _cameras.x1), ("X2", _cameras.x2)):
        operation = f"{model}::LoadSettingFromFile"
        if not camera.LoadSettingFromFile(path):
            out.refused(operation)
            continue
        # What loads saves and loads again.
        again = os.path.join(_cameras.folder, "again.json")
        out.ok(camera.SaveSettingToFile(again) and camera.LoadSettingFromFile(again),
               f"{model} settings that load but do not save and load again: "
               f"{PyQOB.GetLastErrorMessage()}")


# One operation for each kind of result an injected answer may replace.
INJECT_OPERATIONS = ("Image::Create", "SystemInit", "SystemListDevices", "GetVersion")


def injected_answer(path, out):
    with open(path, "rb") as f:
        answer = f.read()
    for operation in INJECT_OPERATIONS:
        code = qob_emulator._lib.qobemu_inject(operation.encode(), answer)
        if code != 0:
            out.control_refused("qobemu_inject", code)
        else:
            out.ok()
        qob_emulator.reset()


def network_address(path, out):
    with open(path, "rb") as f:
        parts = f.read().split(b"\0", 2)
    parts += [b""] * (3 - len(parts))
    qob_emulator.reset()
    assert PyQOB.SystemInit()
    _, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    for device in devices:
        for which in (PyQOB.NetworkDevice_LightMachine, PyQOB.NetworkDevice_LeftCamera):
            # Texts reach the SDK as C strings: a NUL ends them.
            texts = [p.split(b"\0")[0] for p in parts]
            if device.SetNetworkConfig(which, PyQOB.NetworkType_STATIC, *texts):
                out.ok()
            else:
                out.refused("Device::SetNetworkConfig")
    qob_emulator.reset()


# --- replay devices: a small recording built around the corpus file --------------------------

REPLAY_SERIAL = "QX1-FUZZ-REPLAY"


def configured_replay(out, folder, refusal):
    """Configures a replay device on folder. A refusal must start with refusal: the file the
    corpus file became, not the rest of the recording."""
    device = {"model": "X1", "serial": REPLAY_SERIAL, "replay": folder, "time_scale": 0}
    code = qob_emulator._lib.qobemu_configure(json.dumps([device]).encode())
    if code == 0:
        return True
    out.control_refused("qobemu_configure", code)
    message = PyQOB.GetLastErrorMessage()
    if not message.startswith("qobemu_configure: device 0: " + refusal):
        out.problems.append(f"a refusal that does not start with {refusal!r}: {message!r}")
    return False


def played_back(width, height, captures):
    """Opens the configured replay device and captures; (every capture succeeded with results
    of the recording's size, the depth maps)."""
    good = PyQOB.SystemInit()
    camera = PyQOB.X1.Create(PyQOB.SystemFindDevice(REPLAY_SERIAL))
    good = good and camera.IsValid() and camera.Open()
    depths = []
    for _ in range(captures if good else 0):
        if not camera.Capture(PyQOB.X1_CaptureOptions()):
            good = False
            break
        image, points = np.array(camera.GetImage()), np.array(camera.GetPointMap())
        depths.append(np.array(camera.GetDepthMap()))
        good = good and image.shape[:2] == points.shape[:2] == depths[-1].shape == (height, width)
    if camera.IsValid():
        PyQOB.X1.Destroy(camera)
    PyQOB.SystemShutdown()
    qob_emulator.reset()
    return good, depths


def npy_shape(data):
    """The (height, width) a .npy header gives when both are from 1 to 64, else (1, 1): the size
    of the recording built around the file."""
    match = re.search(rb"""['"]shape['"]\s*:\s*\(\s*([0-9]+)\s*,\s*([0-9]+)\s*,?\s*\)""",
                      data)
    if match and all(1 <= int(v) <= 64 for v in match.groups()):
        return int(match.group(1)), int(match.group(2))
    return 1, 1


def npy_file(path, out):
    """The file as the depth map of a one-frame recording of its own shape."""
    with open(path, "rb") as f:
        height, width = npy_shape(f.read())
    with tempfile.TemporaryDirectory() as folder:
        make_corpus.recording_frames(folder, width, height, frames=1)
        shutil.copyfile(path, os.path.join(folder, "frame-000.npy"))
        with open(os.path.join(folder, "index.json"), "w") as f:
            json.dump(make_corpus.recording_index(width, height), f)
        if not configured_replay(out, folder, "replay file 'frame-000.npy': "):
            return
        good, depths = played_back(width, height, 1)
    if not good:
        return out.ok(False, f"a recording that does not play back: {PyQOB.GetLastErrorMessage()}")
    # What the device plays back is what NumPy reads, but for the pixels a capture drops.
    try:
        expected = np.load(path, allow_pickle=False).astype(np.float64)
    except ValueError as e:
        return out.ok(False, f"a depth map that NumPy does not read: {e}")
    kept = ~np.isnan(depths[0])
    out.ok(np.array_equal(depths[0][kept], expected[kept]),
           "a depth map played back with values NumPy does not read")


def replay_index(path, out):
    """The file as the index of a recording of two frames (make_corpus.recording_frames)."""
    width, height = make_corpus.RECORDING_SIZE
    with tempfile.TemporaryDirectory() as folder:
        make_corpus.recording_frames(folder, width, height)
        shutil.copyfile(path, os.path.join(folder, "index.json"))
        if not configured_replay(out, folder, "replay file '"):
            return
        good, _ = played_back(width, height, 3)
    out.ok(good, f"a recording that does not play back: {PyQOB.GetLastErrorMessage()}")


def mesh_file(path, out):
    """The file as the mesh of a scene's one object, configured as a user configures it."""
    path = os.path.abspath(path)
    mesh = {"type": "mesh", "file": path}
    try:
        qob_emulator.configure([{"model": "X1", "serial": "M1", "scene": {"objects": [mesh]}}])
    except qob_emulator.EmulatorError as refusal:
        out.control_refused("qobemu_configure", refusal.code)
        if refusal.code != -9:
            out.problems.append(f"a mesh refused with the code {refusal.code}")
        named = f"qobemu_configure: device 0: field 'scene': object 0: field 'file': '{path}': "
        if not str(refusal).startswith(named):
            out.problems.append(f"a refusal that does not name the file: {str(refusal)!r}")
        return
    out.ok()
    qob_emulator.reset()


TARGETS = {f.__name__: f for f in (image_file, point_map_file, device_config, settings_file,
                                   injected_answer, network_address, npy_file, replay_index)}
# Each mesh format has a target of its own; the corpus file's extension picks the reader.
TARGETS.update({target: mesh_file for target in ("mesh_stl", "mesh_obj", "mesh_ply")})


def main():
    replay = TARGETS[sys.argv[1]]
    for path in sys.argv[2:]:
        name = os.path.basename(path)
        print("start", name, flush=True)
        out = Outcome()
        replay(path, out)
        print(json.dumps({"file": name, "accepted": out.accepted, "tried": out.tried,
                          "problems": out.problems, "refusals": out.refusals}), flush=True)
    if os.environ.get("QOB_SANITIZER_PRELOAD"):
        # Under the sanitizers (tests/sanitize/run) the loaders must also have given back all
        # they took, refusals included; the runtime checks no leaks at exit there.
        sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        from support import sanitizer
        sanitizer.check_leaks()


if __name__ == "__main__":
    main()
