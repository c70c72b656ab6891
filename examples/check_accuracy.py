"""A monthly accuracy check of an X1: capture a circle grid of known pitch, measure the distance
between every pair of neighbouring dots in the point map, and compare with the pitch.

    python examples/check_accuracy.py [--scale-error S] [--tolerance MM] [--noise | --no-noise]
                                      [--resolution WxH] [--serial SN]

Against the emulator the script first sets up the check: an X1 that sees a board with a 3 x 4
grid of 100 mm pitch (and a few coded markers, which the test ignores) at 550 mm, optionally
with a calibration fault, a scale error S (0.001 makes every distance 0.1 % too long). With
--serial it checks that device instead, as it is, in front of a real board of that grid.

Prints the dots it found, the mean and the largest error of the neighbours' distances (mm), the
scale error they suggest, and the verdict: PASS when the largest error is within the tolerance
(default 0.05 mm). Exit status 0 for PASS, 1 for FAIL, 2 when the check could not be made.
"""

import argparse
import sys

import numpy as np

import PyQOB
from PyQOB import X1, X1_CaptureOptions

ROWS, COLS, PITCH = 3, 4, 100.0  # the board's grid: rows of dots, dots per row, mm apart
SERIAL = "QX1-ACCURACY-01"


def board():
    """The check's board: the grid, and coded markers in its cells, as boards often carry."""
    return {
        "type": "board", "center": [0, 0, 550], "rotation": [0.1, -0.15, 0.05], "size": [380, 280],
        "grid": {"rows": ROWS, "cols": COLS, "spacing": PITCH, "radius": 12},
        "markers": [{"code": code, "x": x, "y": y, "r0": 6}
                    for code, (x, y) in zip((1, 3, 5), ((-100, -50), (0, 50), (100, -50)))],
    }


def emulate(scale_error, noise, resolution):
    """Replaces the emulator's devices with one X1 that sees the check's board."""
    import qob_emulator  # only the emulator has it

    width, height = (int(v) for v in resolution.lower().split("x"))
    qob_emulator.configure([{
        "model": "X1", "serial": SERIAL, "resolution": {"width": width, "height": height},
        "scale_error": scale_error,
        "scene": {"seed": 11, "noise": noise, "objects": [
            board(), {"type": "plane", "point": [0, 0, 800], "normal": [0, 0, -1]}]},
    }])


class CheckFailed(Exception):
    pass


def require(ok, what):
    if not ok:
        raise CheckFailed(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


def measure(serial):
    """Captures with the device and runs the accuracy test on its image and point map."""
    camera = X1.Create(PyQOB.SystemFindDevice(serial))
    require(camera.IsValid(), f"X1.Create({serial!r})")
    try:
        require(camera.Open(), "Open")
        require(camera.Capture(X1_CaptureOptions()), "Capture")
        image, point_map = camera.GetImage(), camera.GetPointMap()
        ok, k, dist = camera.GetIntrinsicParameters()
        require(ok, "GetIntrinsicParameters")
        # With the camera's intrinsics each dot's 3-D centre is where the ray of its image meets
        # the plane of its points; without, the point map is read at the image of the centre.
        code, pairs, triples, mean_error, max_error = PyQOB.TestAccuracy(
            image, point_map, k, dist, ROWS, COLS, PITCH)
        require(code == 0, "TestAccuracy")
        return np.reshape(pairs, (ROWS, COLS, 2)), np.reshape(triples, (ROWS, COLS, 3)), \
            mean_error, max_error
    finally:
        X1.Destroy(camera)


def report(pixels, points, mean_error, max_error, tolerance):
    print(f"grid of {ROWS} x {COLS} dots, {PITCH:g} mm apart, row by row from the top left:")
    for r in range(ROWS):
        for c in range(COLS):
            (u, v), (x, y, z) = pixels[r, c], points[r, c]
            print(f"  dot {r},{c}: pixel ({u:8.3f}, {v:8.3f})  point ({x:8.3f}, {y:8.3f}, "
                  f"{z:8.3f}) mm")
    print(f"mean error of the neighbours' distances: {mean_error:+.4f} mm "
          f"(a scale error of {100 * mean_error / PITCH:+.4f} %)")
    print(f"largest error: {max_error:.4f} mm, tolerance {tolerance:.4f} mm")
    passed = max_error <= tolerance
    print("PASS" if passed else "FAIL")
    return passed


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scale-error", type=float, default=0.0,
                        help="the emulated device's scale error (default 0)")
    parser.add_argument("--tolerance", type=float, default=0.05,
                        help="largest error allowed, mm (default 0.05)")
    parser.add_argument("--noise", action=argparse.BooleanOptionalAction, default=True,
                        help="emulate sensor and depth noise (default on)")
    parser.add_argument("--resolution", default="1280x1024",
                        help="the emulated camera's resolution (default 1280x1024)")
    parser.add_argument("--serial", help="check this device as it is, without emulating one")
    args = parser.parse_args(argv)

    PyQOB.SystemInit()
    try:
        if args.serial is None:
            # Once the system runs: SystemInit would replace the devices by those of a
            # QOB_EMULATOR_CONFIG file.
            emulate(args.scale_error, args.noise, args.resolution)
        passed = report(*measure(args.serial or SERIAL), args.tolerance)
    except CheckFailed as error:
        print(error, file=sys.stderr)
        return 2
    finally:
        PyQOB.SystemShutdown()
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
