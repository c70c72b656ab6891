"""The demo run by `make demo`: the SDK's version, then every example against the emulator.

Files the examples write go to demo-output/ (or the folder given as the first argument), among
them the pictures of the README and the docs (docs/getting-started.md, the examples page), each
written by the example it shows:
- point_cloud.png (render_point_cloud.py): the X1's capture of its default scene;
- x2_correspondence.png (capture_x2.py): the X2's two images with lines joining matched pixels,
  and its correspondence map colour-coded;
- hdr_boxes.png (hdr_capture.py): the HDR capture of a near-black box beside a white one;
- noise_vs_distance.png and vgroove.png (noise_plots.py, with Matplotlib): an X1's depth noise
  against distance per capture mode, and its depth error across a V-groove with and without
  AntiInterReflection;
- registration.png (register_devices.py): two devices' clouds before and after registering them;
- bin_picking.png (bin_picking.py): the bin of brackets.

What each example prints is also kept, in printed/<example>.txt in the folder, for the docs.
"""

import contextlib
import os
import runpy
import sys

import PyQOB
import qob_emulator

HERE = os.path.dirname(os.path.abspath(__file__))
# The captures with the default devices come first: later examples configure devices of their own.
# render_point_cloud.py draws what capture_x1.py wrote.
EXAMPLES = ["list_devices.py", "capture_x1.py", "render_point_cloud.py", "capture_x2.py",
            "image_and_point_map.py", "calibrate_external_camera.py", "check_accuracy.py",
            "hdr_capture.py", "noise_plots.py", "two_threads.py", "register_devices.py",
            "replay.py", "bin_picking.py", "bin_dataset.py", "shiny_bin.py"]
# Examples that write nothing and take no output folder.
NO_OUTPUT = {"check_accuracy.py"}


class Tee:
    """Writes to the terminal and to a file at once."""

    def __init__(self, *streams):
        self.streams = streams

    def write(self, text):
        for stream in self.streams:
            stream.write(text)
        return len(text)

    def flush(self):
        for stream in self.streams:
            stream.flush()


def run_example(path, argv, printed):
    """Runs one example as __main__, keeping what it prints in the file printed."""
    sys.argv = argv
    with open(printed, "w") as kept, contextlib.redirect_stdout(Tee(sys.stdout, kept)):
        try:
            runpy.run_path(path, run_name="__main__")
        except SystemExit as done:  # an example that ends with sys.exit(0) is fine
            if done.code not in (None, 0):
                raise


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    printed = os.path.join(output, "printed")
    os.makedirs(printed, exist_ok=True)
    qob_emulator.clear_journal()
    print("SDK version:", PyQOB.GetVersion())
    print("last error:", PyQOB.GetLastError(), repr(PyQOB.GetLastErrorMessage()))
    for name in EXAMPLES:
        path = os.path.join(HERE, name)
        if os.path.exists(path):
            print("\n==", name)
            argv = [path] if name in NO_OUTPUT else [path, output]
            run_example(path, argv, os.path.join(printed, name[:-3] + ".txt"))
    print("\nSDK calls made:", len(qob_emulator.journal()))


if __name__ == "__main__":
    main()
