"""Two cameras on two threads: each X1 captures in its own Python thread.

    python examples/two_threads.py [output-folder]      (default: demo-output/)

PyQOB releases the interpreter lock while the SDK captures, so while one thread waits for its
camera the other thread runs: two cameras on two threads take about as long as one. Each thread
opens its camera, captures several times and keeps its own results; nothing is shared between
the threads but the SDK itself.

Against the emulator the script sets up two small X1 devices that wait as long as real ones do
(time_scale 1), prints each camera's captures with their times, the order in which captures
finished (both cameras' captures interleave) and the total time, and writes one point cloud per
camera, threads_<serial>.ply, into the folder.
"""

import os
import sys
import threading
import time

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions

SERIALS = ["QX1-LEFT-0001", "QX1-RIGHT-0002"]
CAPTURES = 4


def configure():
    """Two X1 devices that see the default scene, each from its own place."""
    qob_emulator.configure([
        {"model": "X1", "serial": serial, "resolution": {"width": 320, "height": 256},
         "time_scale": 1,  # a capture takes as long as on a real device
         "pose": {"rotation": [0, 0.08 * side, 0], "translation": [-40.0 * side, 0, 0]}}
        for serial, side in zip(SERIALS, (-1, 1))])


def run_camera(serial, output, finished, report):
    """One thread's work: open the camera, capture, save the last point cloud, close."""
    camera = X1.Create(PyQOB.SystemFindDevice(serial))
    try:
        if not camera.IsValid() or not camera.Open():
            report[serial] = f"opening failed: {PyQOB.GetLastErrorMessage()}"
            return
        options = X1_CaptureOptions()
        times, valid = [], []
        for i in range(CAPTURES):
            start = time.perf_counter()
            if not camera.Capture(options):  # the other thread runs meanwhile
                # The last error is per thread: this message is this capture's.
                report[serial] = f"capture {i} failed: {PyQOB.GetLastErrorMessage()}"
                return
            times.append(time.perf_counter() - start)
            valid.append(int(np.isfinite(np.asarray(camera.GetPointMap())[:, :, 2]).sum()))
            finished.append(f"{serial}#{i}")  # list.append is atomic under the GIL
        path = os.path.join(output, f"threads_{serial}.ply")
        if not camera.GetPointMap().SaveWithImage(path, camera.GetImage(), PyQOB.Millimeter, True):
            report[serial] = f"saving failed: {PyQOB.GetLastErrorMessage()}"
            return
        report[serial] = (times, valid, path)
        camera.Close()
    finally:
        X1.Destroy(camera)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(output, exist_ok=True)

    if not PyQOB.SystemInit():
        raise SystemExit(f"SystemInit failed: {PyQOB.GetLastErrorMessage()}")
    try:
        configure()
        finished, report = [], {}
        threads = [threading.Thread(target=run_camera, args=(serial, output, finished, report))
                   for serial in SERIALS]
        start = time.perf_counter()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        total = time.perf_counter() - start
    finally:
        PyQOB.SystemShutdown()

    failed = False
    for serial in SERIALS:
        result = report.get(serial, "no result")
        if isinstance(result, str):
            print(f"{serial}: {result}")
            failed = True
            continue
        times, valid, path = result
        print(f"{serial}: {len(times)} captures, {sum(times):.2f} s in Capture "
              f"({', '.join(f'{t:.2f}' for t in times)} s), valid points {valid}")
        print("wrote", path)
    print("captures finished in this order:", " ".join(finished))
    print(f"both cameras together: {total:.2f} s")
    if failed:
        raise SystemExit(1)


if __name__ == "__main__":
    main()
