"""Two plots of what an X1 measures, drawn with Matplotlib: its depth noise against distance for
each capture mode, and the depth error across a V-groove with and without AntiInterReflection.

    python examples/noise_plots.py [output-folder]      (default: demo-output/)

Against the emulator, with small captures (320 x 256):
- noise_vs_distance.png: a flat target of albedo 0.6, slightly tilted, at seven distances across
  the device's working range; for every capture mode the device offers, the depth noise at each
  distance: the standard deviation of the residuals of a plane fitted to the middle of the
  capture. Triangulation alone would make it grow with the square of the distance; the fringes
  also dim with distance, so it grows faster, about as the cube here.
- vgroove.png: two planes of albedo 0.8 meeting at 45 degrees, the fold at 450 mm facing the
  device, captured under the "patterns" fidelity, which decodes the projected patterns and so
  meets the light one face throws onto the other. Against the position across the groove (the
  true x of each pixel's surface, in bins of 2 mm), above the RMS depth error (measured minus true
  z, on a logarithmic axis), below the share of the pixels that have a point, for Normal and
  AntiInterReflection: near the fold, on the face the projector lights obliquely, Normal reads
  the other face's stripes (errors of whole fringes, tens of millimetres) or loses the pixel;
  AntiInterReflection measures the groove to its noise.
The figures are printed too. Matplotlib is a development requirement of the project, not of the
package: without it the script says so and ends without drawing (exit status 0).
"""

import os
import sys

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions

from pictures import pyplot

RESOLUTION = {"width": 320, "height": 256}
DISTANCES = 7  # targets from the near to the far end of the working range
TARGET = {"normal": [0.1, -0.05, -1.0], "albedo": 0.6}  # a plane through (0, 0, distance)
GROOVE_SERIAL = "QX1-GROOVE-01"
OPENING, FOLD_Z, ALBEDO = 45.0, 450.0, 0.8  # degrees, mm
GROOVE_MODES = ("Normal", "AntiInterReflection")
NEAR_FOLD = 20.0  # mm: the pixels whose figures are printed
BIN = 2.0  # mm across the groove: the plotted figures are of the pixels in each such bin


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


# --- measuring ------------------------------------------------------------------------------


def plane_noise(points):
    """The standard deviation (mm) of the z residuals of the least-squares plane z = a x + b y + c
    through the valid points of the middle half (in each direction) of a capture (h, w, 3)."""
    height, width = points.shape[:2]
    middle = points[height // 4:height - height // 4, width // 4:width - width // 4].reshape(-1, 3)
    middle = middle[np.isfinite(middle).all(axis=1)]
    if len(middle) < 3:
        raise ValueError("fewer than 3 valid points in the middle of the capture")
    design = np.column_stack([middle[:, 0], middle[:, 1], np.ones(len(middle))])
    coefficients = np.linalg.lstsq(design, middle[:, 2], rcond=None)[0]
    return float(np.std(middle[:, 2] - design @ coefficients))


def offered(serial):
    """The capture modes the device offers (their names without "CaptureMode_", in the SDK's
    order) and its working distance (near, far) in mm."""
    ok, info = PyQOB.SystemFindDevice(serial).GetDeviceInfo()
    if not ok:
        fail("GetDeviceInfo")
    bits = int(info.support_capture_mode)
    modes = [name[len("CaptureMode_"):] for name, mode in PyQOB.CaptureMode.__members__.items()
             if int(mode) & bits]
    return modes, (info.workingdist_near_mm, info.workingdist_far_mm)


def capture_modes(serial, modes):
    """One capture per mode with the device: {mode: (point map copy, ground truth points)}."""
    camera = X1.Create(PyQOB.SystemFindDevice(serial))
    if not camera.IsValid() or not camera.Open():
        fail("opening " + serial)
    try:
        found = {}
        for mode in modes:
            options = X1_CaptureOptions()
            options.capture_mode = getattr(PyQOB, "CaptureMode_" + mode)
            if not camera.Capture(options):
                fail(f"Capture ({mode}) of {serial}")
            found[mode] = (np.array(camera.GetPointMap()), qob_emulator.ground_truth(serial).points)
        return found
    finally:
        X1.Destroy(camera)


def groove():
    """Two planes meeting at OPENING degrees along the line x = 0, z = FOLD_Z, opening towards
    the device."""
    tilt = np.radians(90.0 - OPENING / 2.0)
    return [{"type": "plane", "point": [0, 0, FOLD_Z], "albedo": ALBEDO,
             "normal": [side * np.sin(tilt), 0.0, -np.cos(tilt)]} for side in (1, -1)]


def configure(distances):
    """One X1 facing the groove, and one per target distance."""
    targets = [{"model": "X1", "serial": f"QX1-NOISE-{d:.0f}", "resolution": RESOLUTION,
                "time_scale": 0, "scene": {"seed": 7, "noise": True, "objects": [
                    {"type": "plane", "point": [0, 0, d], **TARGET}]}} for d in distances]
    qob_emulator.configure([
        {"model": "X1", "serial": GROOVE_SERIAL, "resolution": RESOLUTION, "time_scale": 0,
         "fidelity": "patterns", "scene": {"seed": 4, "noise": True, "objects": groove()}}
    ] + targets)


def rms(errors):
    return float(np.sqrt(np.mean(errors ** 2))) if len(errors) else np.nan


def groove_errors(points, truth):
    """The depth errors of a capture of the groove against its ground truth: a dict of, for the
    pixels whose true surface lies within NEAR_FOLD of the fold, how many there are ("near"), how
    many have a point ("kept") and those points' RMS depth error ("rms"); and per bin of BIN mm
    of true x across the groove, its middle ("x"), its points' RMS depth error ("bin_rms", NaN
    where it has none) and the share of its pixels with a point ("bin_kept")."""
    seen = np.isfinite(truth[..., 2])
    x, z = truth[..., 0][seen], truth[..., 2][seen]
    error = points[..., 2][seen] - z
    measured = np.isfinite(error)
    near = np.hypot(x, z - FOLD_Z) < NEAR_FOLD
    found = {"near": int(near.sum()), "kept": int((near & measured).sum()),
             "rms": rms(error[near & measured])}
    which = np.floor(x / BIN).astype(int)
    bins = np.arange(which.min(), which.max() + 1)
    found["x"] = (bins + 0.5) * BIN
    found["bin_rms"] = np.array([rms(error[(which == b) & measured]) for b in bins])
    found["bin_kept"] = np.array([measured[which == b].mean() if (which == b).any() else np.nan
                                  for b in bins])
    return found


# --- drawing --------------------------------------------------------------------------------


def plot_noise(plt, distances, noise, path):
    figure, axes = plt.subplots(figsize=(6.4, 4.8), dpi=100)
    # Modes as noisy as each other draw one line: each its own marker and dashes, so both show.
    styles = [("o", "-"), ("s", "--"), ("^", "-"), ("D", "-"), ("x", ":"), ("v", "-.")]
    for (mode, values), (marker, dashes) in zip(noise.items(), styles * len(noise)):
        axes.plot(distances, values, marker=marker, linestyle=dashes, label=mode)
    axes.set_xlabel("distance to the target (mm)")
    axes.set_ylabel("depth noise (mm, std of plane-fit residuals)")
    axes.set_title(f"X1 depth noise by capture mode ({RESOLUTION['width']} x "
                   f"{RESOLUTION['height']}, flat target)")
    axes.set_ylim(bottom=0)
    axes.grid(True, alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)


def plot_groove(plt, found, path):
    figure, (error_axes, kept_axes) = plt.subplots(
        2, 1, figsize=(6.4, 4.8), dpi=100, sharex=True, gridspec_kw={"height_ratios": [2, 1]})
    for (mode, figures), colour in zip(found.items(), ("tab:red", "tab:blue")):
        error_axes.plot(figures["x"], figures["bin_rms"], color=colour,
                        label=f"{mode}: {figures['rms']:.2f} mm RMS, "
                              f"{100.0 * figures['kept'] / figures['near']:.0f} % kept "
                              f"within {NEAR_FOLD:.0f} mm of the fold")
        kept_axes.plot(figures["x"], 100.0 * figures["bin_kept"], color=colour)
    error_axes.set_yscale("log")
    # A decade or two of room above the largest error, where the legend goes.
    largest = max(np.nanmax(figures["bin_rms"]) for figures in found.values())
    error_axes.set_ylim(top=10.0 ** (np.ceil(np.log10(largest)) + 1))
    error_axes.set_ylabel("RMS depth error (mm)")
    error_axes.set_title(f"A {OPENING:.0f}\N{DEGREE SIGN} V-groove, its fold at {FOLD_Z:.0f} mm "
                         f"({RESOLUTION['width']} x {RESOLUTION['height']})")
    error_axes.legend(loc="upper left", fontsize="small")
    kept_axes.set_ylabel("pixels kept (%)")
    kept_axes.set_ylim(0, 105)
    kept_axes.set_xlabel(f"position across the groove (mm, 0 at the fold; bins of {BIN:.0f} mm)")
    for axes in (error_axes, kept_axes):
        axes.axvline(0.0, color="grey", linewidth=0.8)
        axes.grid(True, alpha=0.3)
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)


# --- the run --------------------------------------------------------------------------------


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    plt = pyplot()
    if plt is None:
        print("Matplotlib is missing (pip install matplotlib): no plots drawn")
        return
    os.makedirs(output, exist_ok=True)

    if not PyQOB.SystemInit():
        fail("SystemInit")
    try:
        configure([])  # the groove's device alone first: what an X1 offers decides the targets
        modes, (near, far) = offered(GROOVE_SERIAL)
        distances = np.linspace(near, far, DISTANCES)
        configure(distances)
        noise = {mode: [] for mode in modes}
        for d in distances:
            for mode, (points, _) in capture_modes(f"QX1-NOISE-{d:.0f}", modes).items():
                noise[mode].append(plane_noise(points))
        found = {mode: groove_errors(*taken)
                 for mode, taken in capture_modes(GROOVE_SERIAL, GROOVE_MODES).items()}
    finally:
        PyQOB.SystemShutdown()

    print("depth noise (mm) on a flat target, by distance and capture mode:")
    print("  distance" + "".join(f"{mode:>21s}" for mode in modes))
    for i, d in enumerate(distances):
        print(f"  {d:5.0f} mm" + "".join(f"{noise[mode][i]:21.4f}" for mode in modes))
    print(f"{OPENING:.0f} degree V-groove, pixels within {NEAR_FOLD:.0f} mm of the fold:")
    for mode, figures in found.items():
        print(f"  {mode:20s} RMS depth error {figures['rms']:.3f} mm, "
              f"{figures['kept']} of {figures['near']} pixels kept")

    for name, draw, data in (("noise_vs_distance.png", plot_noise, (distances, noise)),
                             ("vgroove.png", plot_groove, (found,))):
        path = os.path.join(output, name)
        draw(plt, *data, path)
        print("wrote", path)


if __name__ == "__main__":
    main()
