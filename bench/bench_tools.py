"""How long each calibration and measurement tool takes on 1280 x 1024 data, against the capture
that made the data (both measured in this one run, on this machine).

    python bench/bench_tools.py

One emulated X1 at full resolution (noise on, real-time acquisition off) sees a board carrying
eight coded markers and a 3 x 4 circle grid at 100 mm pitch. Every tool runs on that capture: the
marker detector, the fixed-marker compensator, the external-camera extrinsic (the same view three
times, the camera's own image standing for the external one), the external point map (resampled
onto a 1280 x 1024 grid) and the accuracy test in both forms. The ratio column is the tool's time
over the capture's: below 1 the tool is cheaper than taking the data it works on.
"""

import timeit

import numpy as np

import PyQOB
import qob_emulator

SERIAL = "QX1BENCH0001"
MARKERS = [(-230, -160), (230, -160), (-230, 160), (230, 160), (-230, 0), (230, 0), (0, -160),
           (0, 160)]
CODES = [1, 3, 5, 7, 9, 11, 13, 15]


def scene():
    board = {"type": "board", "center": [0, 0, 650], "rotation": [0.1, -0.15, 0.0],
             "size": [520, 380],
             "markers": [{"code": c, "x": x, "y": y, "r0": 5} for c, (x, y) in zip(CODES, MARKERS)],
             "grid": {"rows": 3, "cols": 4, "spacing": 100, "radius": 12}}
    wall = {"type": "plane", "point": [0, 0, 850], "normal": [0, 0, -1]}
    return {"seed": 1, "noise": True, "objects": [board, wall]}


def best_ms(call, number=3, repeat=3):
    return min(timeit.repeat(call, number=number, repeat=repeat)) / number * 1e3


def main():
    qob_emulator.configure([{"model": "X1", "serial": SERIAL, "time_scale": 0, "scene": scene()}])
    assert PyQOB.SystemInit()
    camera = PyQOB.X1.Create(PyQOB.SystemFindDevice(SERIAL))
    assert camera.Open(), PyQOB.GetLastErrorMessage()
    try:
        run(camera)
    finally:
        PyQOB.X1.Destroy(camera)
        PyQOB.SystemShutdown()


def run(camera):
    options = PyQOB.X1_CaptureOptions()
    capture_ms = best_ms(lambda: camera.Capture(options), number=1)
    assert camera.Capture(options), PyQOB.GetLastErrorMessage()
    image, point_map = camera.GetImage().Clone(), camera.GetPointMap().Clone()
    size = image.GetSize()
    ok, k, dist = camera.GetIntrinsicParameters()
    grey = np.ascontiguousarray(np.array(image)[..., 0] if np.array(image).ndim == 3
                                else np.array(image)).reshape(-1)
    identity = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
    marker_type = PyQOB.CodedCircleMarkerType()

    compensator = PyQOB.Compensator_FixedMarkers()
    recorded = compensator.Initialize(point_map, image, 3)
    assert recorded > 0, PyQOB.GetLastErrorMessage()
    assert compensator.Update(point_map, image)[0], PyQOB.GetLastErrorMessage()
    views = (image, point_map, grey) * 3
    tools = [
        ("DetectCodedCircleMarker", lambda: PyQOB.DetectCodedCircleMarker(image, marker_type)),
        ("Compensator.Initialize", lambda: compensator.Initialize(point_map, image, 3)),
        ("Compensator.Update", lambda: compensator.Update(point_map, image)),
        ("Compensator.Apply", lambda: compensator.Apply(point_map)),
        ("GetExternalCameraExtrinsicMatrix",
         lambda: PyQOB.GetExternalCameraExtrinsicMatrix(*views, size.width, size.height, k, dist)),
        ("GetExternalCameraPointMap",
         lambda: PyQOB.PointMap.Destroy(PyQOB.GetExternalCameraPointMap(
             point_map, size.width, size.height, k, dist, identity))),
        ("TestAccuracy", lambda: PyQOB.TestAccuracy(image, point_map, 3, 4, 100.0)),
        ("TestAccuracy (intrinsics)",
         lambda: PyQOB.TestAccuracy(image, point_map, k, dist, 3, 4, 100.0)),
    ]
    print(f"data: {size.width} x {size.height}, {recorded} markers seen; capture with default "
          f"options {capture_ms:8.1f} ms")
    print(f"{'tool':36s} {'ms':>9s} {'ratio to capture':>17s}  result")
    for name, call in tools:
        first = call()
        status = PyQOB.GetLastError()
        took = best_ms(call)
        print(f"{name:36s} {took:9.2f} {took / capture_ms:17.3f}  "
              f"{'ok' if status == 0 else PyQOB.GetLastErrorMessage()}")
        del first


if __name__ == "__main__":
    main()
