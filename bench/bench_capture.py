"""Capture speed: one capture against copying its outputs, a capture of a large mesh against one
of the default scene, two cameras on two threads against one, and the cost of a trivial camera
call against a bare pybind11 call.

    python bench/bench_capture.py              (everything)
    python bench/bench_capture.py --materials  (matte against metal only)
    python bench/bench_capture.py --fidelity   (the capture against memcpy and the patterns
                                                captures only, on the clock and in processor time)

Goals, each a ratio measured in this one run:
- a 1280 x 1024 capture with normals takes at most 10 times a memcpy of its outputs (image,
  points, normals, depth, confidence);
- the same capture of a scene holding a mesh of a million triangles (a rippled sheet made here
  with NumPy, written as binary STL, filling the view) takes at most 1.5 times the capture of
  the default scene of primitives, each capture tracing its rays anew (the emulator reuses the
  traced geometry of an unchanged pose, and then the mesh costs next to nothing: that ratio is
  printed too); printed as well, the mesh's build time per million triangles (configuring the
  scene with it less without it) and its memory per million triangles, goal below 150 MB (the
  growth of the resident set from configuring and capturing the scene, in a fresh process, less
  the same without the mesh);
- a 1920 x 1200 X2 capture takes at most 10 times a memcpy of its outputs (both images, points,
  normals, depth, confidence, correspondence);
- two X1 devices captured from two Python threads give at least 1.7 times the throughput of one;
- X1.IsOpen() costs at most 1.3 times a bare pybind11 method with the same GIL release, built
  here from a few lines of C++;
- a capture under "fidelity": "patterns" (1280 x 1024, Normal, one exposure, normals, traced
  anew) computes in at most the device's own acquisition time for it (21 patterns x 12.5 ms =
  262.5 ms): the twin keeps pace with the device. Printed with it: the same for an X2 at
  1920 x 1200, the ratio to the analytic capture, and the growth of the peak resident set of a
  fresh process from one such capture;
- the same patterns capture of a table with a box, a sphere and a cylinder, every object metal
  (roughness 0.2), takes at most 1.3 times the capture of the same scene all matte, in
  processor time (all threads): tracing the glossy lobes costs little beside the patterns.
The capture comparisons configure "time_scale": 0, so a capture does not wait for the acquisition
time a real device spends exposing and projecting: what is measured is the emulator's own work.
The two threads keep the real-time acquisition, as two real cameras would have it: what it measures
is whether two captures overlap (no global lock, the GIL released) while both cores also share
the computation.
"""

import os
import subprocess
import sys
import sysconfig
import tempfile
import threading
import time
import timeit

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from support.meshes import wavy_sheet, write_stl  # noqa: E402

RESOLUTION = {"width": 1280, "height": 1024}
SHEET_CELLS = 707  # 2 x 707^2 = 999,698 triangles
# A motion of a micrometre per capture (the device's drift): each capture then traces its rays
# anew, as one of a moving or changed scene does, instead of reusing the geometry the emulator
# keeps from the last capture of the same pose.
RETRACE = {"rotation": [0, 0, 0], "translation": [0, 0, 0.001]}


def configure(count, time_scale=0.0):
    qob_emulator.configure([
        {"model": "X1", "serial": f"BENCH{i}", "resolution": RESOLUTION, "time_scale": time_scale}
        for i in range(count)])
    PyQOB.SystemInit()
    _, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    cameras = [X1.Create(device) for device in devices]
    for camera in cameras:
        assert camera.Open(), PyQOB.GetLastErrorMessage()
    return cameras


def release(cameras):
    for camera in cameras:
        X1.Destroy(camera)
    PyQOB.SystemShutdown()


def best(function, repeat, clock=time.perf_counter):
    """The least time of repeat calls on clock: time.process_time counts the processor time of
    all the process's threads, which a share of a loaded machine's cores changes far less than
    it changes the time on the wall."""
    times = []
    for _ in range(repeat):
        start = clock()
        function()
        times.append(clock() - start)
    return min(times)


def capture_against_memcpy():
    (camera,) = configure(1)
    options = with_normals()
    capture = best(lambda: camera.Capture(options), 5)
    outputs = [np.asarray(camera.GetImage()), np.asarray(camera.GetPointMap()),
               np.asarray(camera.GetPointMap().GetNormalDataPtr()),
               np.asarray(camera.GetDepthMap()), np.asarray(camera.GetConfidenceMap())]
    targets = [np.empty_like(array) for array in outputs]

    def copy_all():
        for target, source in zip(targets, outputs):
            np.copyto(target, source)

    copy_all()
    memcpy = best(copy_all, 20)
    megabytes = sum(array.nbytes for array in outputs) / 2**20
    release([camera])
    return capture, memcpy, megabytes


def with_normals():
    options = X1_CaptureOptions()
    options.calc_normal = True
    return options


def mesh_scene(mesh_file):
    """A wall at 580 mm and, with a file, the mesh before it at 450 mm: the sheet, 400 mm square,
    is wider than the view there."""
    objects = [{"type": "plane", "point": [0, 0, 580], "normal": [0, 0, -1]}]
    if mesh_file:
        objects.append({"type": "mesh", "file": mesh_file, "translation": [0, 0, 450]})
    return {"seed": 1, "objects": objects}


def scene_device(scene=None, retrace=False):
    """The X1 of the scene comparisons: the default scene without one."""
    device = {"model": "X1", "serial": "BENCH-SCENE", "resolution": RESOLUTION, "time_scale": 0}
    if scene is not None:
        device["scene"] = scene
    if retrace:
        device["drift"] = RETRACE
    return device


def write_sheet(folder):
    vertices, faces = wavy_sheet(SHEET_CELLS, 400.0, 10.0)
    return write_stl(os.path.join(folder, "sheet.stl"), vertices, faces), len(faces)


def scene_capture(device, repeat=4):
    """The best of repeat captures with normals, after a first that also makes the pixels' rays
    and the capture's buffers."""
    qob_emulator.configure([device])
    PyQOB.SystemInit()
    camera = X1.Create(PyQOB.SystemFindDevice(device["serial"]))
    options = with_normals()
    assert camera.Open() and camera.Capture(options), PyQOB.GetLastErrorMessage()
    capture = best(lambda: camera.Capture(options), repeat)
    release([camera])
    return capture


def resident_megabytes():
    with open("/proc/self/status") as status:
        fields = dict(line.split(":", 1) for line in status)
    return int(fields["VmRSS"].split()[0]) / 1024


def fresh_process(mesh_file, runs=2):
    """(seconds to configure, megabytes the resident set grows by) when a fresh process
    configures the mesh scene (or, with the file "", the scene without the mesh) and captures it
    once: this script run with --fresh, the least of runs. A fresh process, since the emulator
    keeps the geometry of its last captures, and with it their meshes, for the next capture."""
    results = []
    for _ in range(runs):
        done = subprocess.run([sys.executable, os.path.abspath(__file__), "--fresh",
                               mesh_file], capture_output=True, text=True, check=True)
        results.append([float(v) for v in done.stdout.split()])
    return np.min(results, axis=0)


def configure_and_capture(mesh_file):
    """The --fresh run: prints the time of the configuration and the growth of the resident set
    from before it to after the capture."""
    PyQOB.SystemInit()  # the SDK's own start-up is no part of the scene's cost
    before = resident_megabytes()
    start = time.perf_counter()
    qob_emulator.configure([scene_device(mesh_scene(mesh_file))])
    configured = time.perf_counter() - start
    camera = X1.Create(PyQOB.SystemFindDevice("BENCH-SCENE"))
    assert camera.Open() and camera.Capture(with_normals()), PyQOB.GetLastErrorMessage()
    print(configured, resident_megabytes() - before)
    release([camera])


NORMAL_ACQUISITION_MS = 21 * (11.0 + 1.5)  # Normal's patterns x (default exposure + readout)


def fidelity_capture(model, fidelity, resolution, measure=None):
    """The best of three captures (Normal, one exposure, normals), each traced anew; measure:
    best (the clock, the default) or best_processor_time."""
    device = {"model": model, "serial": "BENCH-FIDELITY", "resolution": resolution,
              "time_scale": 0, "fidelity": fidelity, "drift": RETRACE}
    if model == "X2":
        device["protective_cover"] = False  # an X2 starts with its cover shut
    qob_emulator.configure([device])
    PyQOB.SystemInit()
    camera_type = X1 if model == "X1" else PyQOB.X2
    options = with_normals() if model == "X1" else PyQOB.X2_CaptureOptions()
    options.calc_normal = True
    camera = camera_type.Create(PyQOB.SystemFindDevice("BENCH-FIDELITY"))
    assert camera.Open() and camera.Capture(options), PyQOB.GetLastErrorMessage()
    seconds = (measure or best)(lambda: camera.Capture(options), 3)
    camera_type.Destroy(camera)
    PyQOB.SystemShutdown()
    return seconds


def material_scene(material):
    """A table seen from above with a box, a sphere and a cylinder on it, each of `material`
    (None: matte)."""
    objects = [
        {"type": "plane", "point": [0, 0, 510], "normal": [0, -0.149, -0.989]},
        {"type": "box", "center": [-75, -55, 480], "size": [90, 70, 60],
         "rotation": [0.15, 0, 0.5]},
        {"type": "sphere", "center": [70, -70, 470], "radius": 40},
        {"type": "cylinder", "center": [10, 40, 490], "axis": [0.96, 0.29, -0.04], "radius": 22,
         "length": 110},
    ]
    for o in objects:
        if material:
            o["material"] = material
    return {"seed": 1, "objects": objects}


def material_capture(material):
    """The least processor time of three patterns captures (Normal, normals) of material_scene,
    traced anew."""
    device = {"model": "X1", "serial": "BENCH-MATERIAL", "resolution": RESOLUTION,
              "time_scale": 0, "fidelity": "patterns", "drift": RETRACE,
              "scene": material_scene(material)}
    qob_emulator.configure([device])
    PyQOB.SystemInit()
    camera = X1.Create(PyQOB.SystemFindDevice("BENCH-MATERIAL"))
    options = with_normals()
    assert camera.Open() and camera.Capture(options), PyQOB.GetLastErrorMessage()
    seconds = best(lambda: camera.Capture(options), 3, time.process_time)
    X1.Destroy(camera)
    PyQOB.SystemShutdown()
    return seconds


def materials():
    matte = material_capture(None)
    metal = material_capture({"type": "metal", "roughness": 0.2})
    print(f"patterns capture, all matte     : {matte * 1e3:8.1f} ms of processor time "
          "(1280 x 1024, Normal)")
    print(f"the same, all metal             : {metal * 1e3:8.1f} ms")
    print(f"metal / matte                   : {metal / matte:8.2f}   (goal <= 1.3)")


def fidelity():
    """The --fidelity run: the lines that follow the speed of a capture's computation."""
    qob_emulator.reset()
    capture, memcpy, megabytes = capture_against_memcpy()
    print(f"capture 1280 x 1024 with normals: {capture * 1e3:8.1f} ms")
    print(f"memcpy of its outputs ({megabytes:.0f} MiB): {memcpy * 1e3:8.1f} ms")
    print(f"capture / memcpy                : {capture / memcpy:8.2f}   (goal <= 10)")
    x2_resolution = {"width": 1920, "height": 1200}
    for label, model, fidelity_name, resolution in (
            ("analytic X1 1280 x 1024", "X1", "analytic", RESOLUTION),
            ("patterns X1 1280 x 1024", "X1", "patterns", RESOLUTION),
            ("analytic X2 1920 x 1200", "X2", "analytic", x2_resolution),
            ("patterns X2 1920 x 1200", "X2", "patterns", x2_resolution)):
        wall = fidelity_capture(model, fidelity_name, resolution)
        processor = fidelity_capture(model, fidelity_name, resolution, best_processor_time)
        print(f"{label}, traced anew: {wall * 1e3:8.1f} ms, {processor * 1e3:8.1f} ms of "
              f"processor time (acquisition {NORMAL_ACQUISITION_MS} ms)")
    qob_emulator.reset()


def peak_megabytes():
    with open("/proc/self/status") as status:
        fields = dict(line.split(":", 1) for line in status)
    return int(fields["VmHWM"].split()[0]) / 1024


def patterns_peak():
    """The --peak run: the growth of the peak resident set from one patterns capture."""
    PyQOB.SystemInit()
    device = {"model": "X1", "serial": "BENCH-PEAK", "resolution": RESOLUTION, "time_scale": 0,
              "fidelity": sys.argv[2]}
    qob_emulator.configure([device])
    camera = X1.Create(PyQOB.SystemFindDevice("BENCH-PEAK"))
    assert camera.Open(), PyQOB.GetLastErrorMessage()
    before = peak_megabytes()
    assert camera.Capture(with_normals()), PyQOB.GetLastErrorMessage()
    print(peak_megabytes() - before)
    X1.Destroy(camera)


def fresh_peak(fidelity):
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--peak", fidelity],
                          capture_output=True, text=True, check=True)
    return float(done.stdout)


def x2_against_memcpy():
    qob_emulator.configure([{"model": "X2", "serial": "BENCHX2", "protective_cover": False,
                             "resolution": {"width": 1920, "height": 1200}, "time_scale": 0}])
    PyQOB.SystemInit()
    camera = PyQOB.X2.Create(PyQOB.SystemFindDevice("BENCHX2"))
    assert camera.Open(), PyQOB.GetLastErrorMessage()
    options = PyQOB.X2_CaptureOptions()
    options.correspond2d = True
    capture = best(lambda: camera.Capture(options), 5)
    outputs = [np.asarray(camera.GetImage(PyQOB.CameraID_Left)),
               np.asarray(camera.GetImage(PyQOB.CameraID_Right)),
               np.asarray(camera.GetPointMap()),
               np.asarray(camera.GetPointMap().GetNormalDataPtr()),
               np.asarray(camera.GetDepthMap()), np.asarray(camera.GetConfidenceMap()),
               np.asarray(camera.GetCorrespondMap())]
    targets = [np.empty_like(array) for array in outputs]

    def copy_all():
        for target, source in zip(targets, outputs):
            np.copyto(target, source)

    copy_all()
    memcpy = best(copy_all, 20)
    megabytes = sum(array.nbytes for array in outputs) / 2**20
    PyQOB.X2.Destroy(camera)
    PyQOB.SystemShutdown()
    return capture, memcpy, megabytes


def two_threads_against_one(captures=6):
    cameras = configure(2, time_scale=1.0)
    options = X1_CaptureOptions()

    def work(camera):
        for _ in range(captures):
            camera.Capture(options)

    start = time.perf_counter()
    work(cameras[0])
    one = captures / (time.perf_counter() - start)
    threads = [threading.Thread(target=work, args=(camera,)) for camera in cameras]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    two = 2 * captures / (time.perf_counter() - start)
    release(cameras)
    return one, two


BARE_SOURCE = r"""
#include <pybind11/pybind11.h>
#include <cstdint>
namespace py = pybind11;
struct Handle { std::uint32_t word[2] = {0, 0}; };
extern "C" __attribute__((noinline)) bool bare_is_open(const Handle* h) { return h->word[0] != 0; }
PYBIND11_MODULE(bare_call, m) {
    py::class_<Handle>(m, "Bare")
        .def(py::init<>())
        .def("IsOpen", [](Handle& h) { return bare_is_open(&h); },
             py::call_guard<py::gil_scoped_release>());
}
"""


def build_bare_module(folder):
    import pybind11

    source = os.path.join(folder, "bare_call.cpp")
    with open(source, "w") as out:
        out.write(BARE_SOURCE)
    target = os.path.join(folder, "bare_call" + sysconfig.get_config_var("EXT_SUFFIX"))
    subprocess.run(["g++", "-O2", "-std=c++17", "-shared", "-fPIC", "-fvisibility=hidden",
                    "-I", pybind11.get_include(), "-I", sysconfig.get_paths()["include"],
                    source, "-o", target], check=True)
    sys.path.insert(0, folder)
    import bare_call

    return bare_call


def call_overhead():
    (camera,) = configure(1)
    with tempfile.TemporaryDirectory() as folder:
        bare = build_bare_module(folder).Bare()
        number = 200000
        ours = min(timeit.repeat(camera.IsOpen, number=number, repeat=7)) / number
        theirs = min(timeit.repeat(bare.IsOpen, number=number, repeat=7)) / number
    release([camera])
    return ours, theirs


def main():
    qob_emulator.reset()
    capture, memcpy, megabytes = capture_against_memcpy()
    print(f"capture 1280 x 1024 with normals: {capture * 1e3:8.1f} ms")
    print(f"memcpy of its outputs ({megabytes:.0f} MiB): {memcpy * 1e3:8.1f} ms")
    print(f"capture / memcpy                : {capture / memcpy:8.2f}   (goal <= 10)")

    with tempfile.TemporaryDirectory() as folder:
        sheet, triangles = write_sheet(folder)
        millions = triangles / 1e6
        default, meshed = (scene_capture(scene_device(scene, retrace=True))
                           for scene in (None, mesh_scene(sheet)))
        default_reused, meshed_reused = (scene_capture(scene_device(scene))
                                         for scene in (None, mesh_scene(sheet)))
        build, growth = fresh_process(sheet) - fresh_process("")
    print(f"default scene, traced anew      : {default * 1e3:8.1f} ms (1280 x 1024, normals)")
    print(f"{f'{triangles} triangles, traced anew':32s}: {meshed * 1e3:8.1f} ms")
    print(f"mesh / default scene            : {meshed / default:8.2f}   (goal <= 1.5)")
    print(f"the same with geometry reused   : {meshed_reused / default_reused:8.2f}")
    print(f"mesh build per million triangles: {build / millions * 1e3:8.1f} ms")
    print(f"memory per million triangles    : {growth / millions:8.1f} MB (goal < 150)")

    capture, memcpy, megabytes = x2_against_memcpy()
    print(f"X2 capture 1920 x 1200            : {capture * 1e3:8.1f} ms")
    print(f"memcpy of its outputs ({megabytes:.0f} MiB): {memcpy * 1e3:8.1f} ms")
    print(f"X2 capture / memcpy             : {capture / memcpy:8.2f}   (goal <= 10)")

    one, two = two_threads_against_one()
    print(f"one thread, one X1              : {one:8.2f} captures/s")
    print(f"two threads, two X1             : {two:8.2f} captures/s")
    print(f"two threads / one thread        : {two / one:8.2f}   (goal >= 1.7)")

    x2_resolution = {"width": 1920, "height": 1200}
    patterns, analytic = (fidelity_capture("X1", f, RESOLUTION) for f in ("patterns", "analytic"))
    print(f"patterns capture 1280 x 1024    : {patterns * 1e3:8.1f} ms (Normal, normals)")
    print(f"patterns / acquisition time     : {patterns * 1e3 / NORMAL_ACQUISITION_MS:8.2f}   "
          f"(goal <= 1.0; {NORMAL_ACQUISITION_MS} ms)")
    print(f"patterns / analytic             : {patterns / analytic:8.2f}")
    patterns, analytic = (fidelity_capture("X2", f, x2_resolution) for f in ("patterns", "analytic"))
    print(f"X2 patterns capture 1920 x 1200 : {patterns * 1e3:8.1f} ms")
    print(f"X2 patterns / acquisition time  : {patterns * 1e3 / NORMAL_ACQUISITION_MS:8.2f}")
    print(f"X2 patterns / analytic          : {patterns / analytic:8.2f}")
    print(f"peak memory of a capture        : {fresh_peak('patterns'):8.1f} MB patterns, "
          f"{fresh_peak('analytic'):.1f} MB analytic")
    materials()

    ours, theirs = call_overhead()
    print(f"X1.IsOpen()                     : {ours * 1e9:8.1f} ns")
    print(f"bare pybind11 method            : {theirs * 1e9:8.1f} ns")
    print(f"IsOpen / bare                   : {ours / theirs:8.2f}   (goal <= 1.3)")
    qob_emulator.reset()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--fresh"]:
        configure_and_capture(sys.argv[2])
    elif sys.argv[1:2] == ["--peak"]:
        patterns_peak()
    elif sys.argv[1:2] == ["--materials"]:
        materials()
    elif sys.argv[1:2] == ["--fidelity"]:
        fidelity()
    else:
        main()
