"""Record frames from an X1 into a folder that an emulated replay device plays back.

    python examples/record.py FOLDER [--frames N] [--serial SERIAL] [--emulate] [--resolution WxH]

Opens the X1 with the given serial number, else the first X1 the SDK lists, captures N frames
(default 5) with the default capture options in the camera frame, and writes into FOLDER, per
frame i (from 0):

    frame-<i>.png   the 2-D image (Image.SaveImage, lossless)
    frame-<i>.ply   the point map, binary PLY of float64 millimetres (PointMap.Save): exact
    frame-<i>.npy   the depth map, float64 millimetres (numpy.save of its array view): exact

and last index.json, which lists them with what the device reported:

    {"format_version": 1, "model": "X1", "serial": "...", "sdk_version": "...",
     "resolution": {"width": W, "height": H},
     "camera_matrix": [9 numbers], "distortion": [5 numbers], "extrinsic": [16 numbers],
     "point_map_unit": "Millimeter", "capture_options": {...},
     "frames": [{"image": "frame-000.png", "point_map": "frame-000.ply",
                 "depth_map": "frame-000.npy"}, ...]}

camera_matrix, distortion and extrinsic are GetIntrinsicParameters and GetExtrinsicMatrix; they
are single-precision values written so that they read back to the same floats. capture_options
records the options used, for information. A replay device plays the folder back:

    qob_emulator.configure([{"model": "X1", "serial": "REPLAY-1", "replay": "FOLDER"}])

With --emulate, or when the SDK lists no X1, the script records from an emulated X1 of its own
(configured through qob_emulator: default scene, WxH pixels, 640x512 unless --resolution says
otherwise), so that it runs without hardware.
"""

import argparse
import json
import os
import sys

import numpy as np

import PyQOB
from PyQOB import SystemListDeviceTypeEnum, X1, X1_CaptureOptions

EMULATED_SERIAL = "QX1-RECORDER"


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


def arguments(argv):
    parser = argparse.ArgumentParser(description="Record X1 frames for a replay device.")
    parser.add_argument("folder", help="where the recording is written (made if missing)")
    parser.add_argument("--frames", type=int, default=5, help="frames to capture (default 5)")
    parser.add_argument("--serial", help="the X1's serial number (default: the first X1 listed)")
    parser.add_argument("--emulate", action="store_true",
                        help="record from an emulated X1 configured by this script")
    parser.add_argument("--resolution", default="640x512",
                        help="WxH of the emulated X1 (default 640x512)")
    args = parser.parse_args(argv)
    if args.frames < 1:
        parser.error("--frames must be at least 1")
    try:
        width, height = (int(part) for part in args.resolution.lower().split("x"))
    except ValueError:
        parser.error("--resolution must read WxH, e.g. 640x512")
    args.size = (width, height)
    return args


def emulate(size):
    """Replaces the SDK's devices by one emulated X1 (only the emulator has qob_emulator)."""
    try:
        import qob_emulator
    except ImportError:
        raise SystemExit("emulating an X1 needs the emulator's qob_emulator module")

    width, height = size
    qob_emulator.configure([{"model": "X1", "serial": EMULATED_SERIAL, "time_scale": 0,
                             "resolution": {"width": width, "height": height}}])
    return EMULATED_SERIAL


def listed_x1_serials():
    status, devices = PyQOB.SystemListDevices(SystemListDeviceTypeEnum.All)
    if status != 0:
        fail("SystemListDevices")
    serials = []
    for device in devices:
        ok, info = device.GetDeviceInfo()
        if ok and info.support_x1:
            serials.append(info.sn)
    return serials


def plain(value):
    """A capture option's value as JSON: numbers and texts as they are, enumerations by name."""
    if isinstance(value, (bool, int, float, str)) or value is None:
        return value
    if isinstance(value, PyQOB.ROI):
        return {"x": value.x, "y": value.y, "width": value.width, "height": value.height}
    if hasattr(value, "name") and hasattr(value, "value"):
        return value.name
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return str(value)


def option_record(options):
    names = [name for name, attr in vars(type(options)).items() if isinstance(attr, property)]
    return {name: plain(getattr(options, name)) for name in sorted(names)}


def write_index(folder, index):
    """index.json last, and whole: a folder with an index is a complete recording."""
    path = os.path.join(folder, "index.json")
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as f:
        json.dump(index, f, indent=1)
        f.write("\n")
    os.replace(partial, path)


def record(camera, folder, count, serial):
    options = X1_CaptureOptions()
    options.transform_to_camera = True  # a recording holds camera-frame points
    ok, camera_matrix, distortion = camera.GetIntrinsicParameters()
    if not ok:
        fail("GetIntrinsicParameters")
    ok, extrinsic = camera.GetExtrinsicMatrix()
    if not ok:
        fail("GetExtrinsicMatrix")
    frames = []
    size = None
    for i in range(count):
        if not camera.Capture(options):
            fail(f"Capture of frame {i}")
        image, point_map = camera.GetImage(), camera.GetPointMap()
        depth = np.asarray(camera.GetDepthMap())
        size = (depth.shape[1], depth.shape[0])
        names = {"image": f"frame-{i:03d}.png", "point_map": f"frame-{i:03d}.ply",
                 "depth_map": f"frame-{i:03d}.npy"}
        if not image.SaveImage(os.path.join(folder, names["image"])):
            fail(f"saving {names['image']}")
        if not point_map.Save(os.path.join(folder, names["point_map"]), PyQOB.Millimeter, True):
            fail(f"saving {names['point_map']}")
        np.save(os.path.join(folder, names["depth_map"]), depth)
        frames.append(names)
        print(f"frame {i}: {np.isfinite(depth).sum()} valid points")
    write_index(folder, {
        "format_version": 1,
        "model": "X1",
        "serial": serial,
        "sdk_version": PyQOB.GetVersion(),
        "resolution": {"width": size[0], "height": size[1]},
        "camera_matrix": list(camera_matrix),
        "distortion": list(distortion),
        "extrinsic": list(extrinsic),
        "point_map_unit": "Millimeter",
        "capture_options": option_record(options),
        "frames": frames,
    })


def main(argv=None):
    args = arguments(sys.argv[1:] if argv is None else argv)
    os.makedirs(args.folder, exist_ok=True)
    if not PyQOB.SystemInit():
        fail("SystemInit")
    try:
        # Configured once the system runs: SystemInit would replace the devices by those of a
        # QOB_EMULATOR_CONFIG file.
        serial = emulate(args.size) if args.emulate else args.serial
        if serial is None:
            serials = listed_x1_serials()
            if serials:
                serial = serials[0]
            else:
                print("no X1 listed: recording from an emulated one")
                serial = emulate(args.size)
        device = PyQOB.SystemFindDevice(serial)
        if not device.IsValid():
            fail(f"finding the X1 {serial}")
        camera = X1.Create(device)
        if not camera.IsValid():
            fail("X1.Create")
        try:
            if not camera.Open():
                fail("Open")
            record(camera, args.folder, args.frames, serial)
            camera.Close()
        finally:
            X1.Destroy(camera)
    finally:
        PyQOB.SystemShutdown()
    print(f"wrote {args.frames} frame(s) and index.json to {args.folder}")


if __name__ == "__main__":
    main()
