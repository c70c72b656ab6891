"""Record and replay: frames recorded from an X1 played back by an emulated replay device.

    python examples/replay.py [output-folder]      (default: demo-output/)

First examples/record.py records FRAMES captures of an emulated X1 into <folder>/recording
(PNG image, binary PLY point map and .npy depth map per frame, and index.json). Then the emulator
is given a replay device on that folder: it works like any X1, but each capture delivers the
next recorded frame. The script captures from it and checks, frame by frame, that the image,
point map and depth map it delivers equal the recorded files bit for bit.

That is how code developed without the hardware meets real data: record on site with
record.py, replay at the desk with one line of configuration.
"""

import json
import os
import sys

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import PointMapUnitEnum, Size, X1, X1_CaptureOptions

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record  # noqa: E402  (examples/record.py, beside this script)

FRAMES = 3
RESOLUTION = "320x256"
SERIAL = "QX1-REPLAY-0001"


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


def recorded(folder, names, size):
    """One frame as its files hold it: image pixels, points and depths."""
    image = PyQOB.Image.CreateFromFile(os.path.join(folder, names["image"]))
    points = PyQOB.PointMap.CreateFromFile(os.path.join(folder, names["point_map"]), size,
                                           PointMapUnitEnum.Millimeter)
    if not image.IsValid() or not points.IsValid():
        fail("reading frame " + names["image"])
    frame = np.array(image), np.array(points), np.load(os.path.join(folder, names["depth_map"]))
    PyQOB.Image.Destroy(image)
    PyQOB.PointMap.Destroy(points)
    return frame


def same(a, b):
    """Equal bit for bit, NaN included."""
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    folder = os.path.abspath(os.path.join(output, "recording"))
    record.main([folder, "--emulate", "--frames", str(FRAMES), "--resolution", RESOLUTION])

    with open(os.path.join(folder, "index.json"), encoding="utf-8") as f:
        index = json.load(f)
    size = Size(index["resolution"]["width"], index["resolution"]["height"])

    if not PyQOB.SystemInit():
        fail("SystemInit")
    mismatches = 0
    try:
        qob_emulator.configure([{"model": "X1", "serial": SERIAL, "replay": folder,
                                 "time_scale": 0}])
        camera = X1.Create(PyQOB.SystemFindDevice(SERIAL))
        if not camera.IsValid() or not camera.Open():
            fail("opening the replay device")
        try:
            for i, names in enumerate(index["frames"]):
                if not camera.Capture(X1_CaptureOptions()):
                    fail(f"Capture of frame {i}")
                played = (np.array(camera.GetImage()), np.array(camera.GetPointMap()),
                          np.array(camera.GetDepthMap()))
                checks = [same(p, r) for p, r in zip(played, recorded(folder, names, size))]
                mismatches += checks.count(False)
                valid = int(np.isfinite(played[2]).sum())
                print(f"replayed frame {i}: {valid} valid points; image, points, depth equal "
                      f"to the recording: {', '.join(str(c) for c in checks)}")
            camera.Close()
        finally:
            X1.Destroy(camera)
    finally:
        PyQOB.SystemShutdown()
    if mismatches:
        raise SystemExit(f"{mismatches} replayed result(s) differ from the recording")
    print(f"all {FRAMES} frames replayed exactly")


if __name__ == "__main__":
    main()
