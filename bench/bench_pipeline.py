"""The capture pipeline at full resolution: a 3-D capture with normals against copying its outputs.

    python bench/bench_pipeline.py

Runs the pipeline probe of the tests (tests/native/pipeline_probe.cpp, built by `make build` in
build/cp310, or in the tree QOB_BUILD_DIR names) on the default scene of the default X1
(1280 x 1024) and X2 (1920 x 1200), a few times each.

Goal: the best capture with normals well under 10 times the best copy of its outputs (points,
normals, depth, confidence and image into fresh buffers; a copy into buffers already in use is
shown too).
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from support.native import locate  # noqa: E402


def main():
    probe = locate("pipeline_probe")
    cases = [("X1", True), ("X1", False), ("X2", True), ("X2", False)]
    for model, image in cases:
        job = {"device": {"model": model, "serial": "BENCH-" + model},
               "request": {"calc_normal": True, "image": image}, "repeat": 5, "time_copy": True}
        done = subprocess.run([str(probe)], input=json.dumps(job), capture_output=True,
                              text=True, check=True)
        summary = json.loads(done.stdout)
        first, *rest = summary["capture_ms"]
        best = min(rest)
        copy, warm = summary["copy_ms"], summary["warm_copy_ms"]
        print(f"{model} {summary['width']} x {summary['height']}"
              f"{' with its image' if image else ', no image   '}: first capture {first:7.1f} ms "
              f"(rays and geometry), then best {best:7.1f} ms; copy of the outputs "
              f"{copy:6.1f} ms (into used buffers {warm:5.1f} ms); ratio {best / copy:5.1f} "
              f"({best / warm:5.1f})")


if __name__ == "__main__":
    main()
