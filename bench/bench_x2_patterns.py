"""The X2's 3-D capture under "fidelity": "patterns" against the analytic model.

    python bench/bench_x2_patterns.py [mode]

Runs the pipeline probe of the tests (tests/native/pipeline_probe.cpp, built by `make build` in
build/cp310, or in the tree QOB_BUILD_DIR names) on the X2's default scene at 1920 x 1200 in
Normal mode (or the mode given), a few captures per fidelity, and prints the best of each and
their ratio. Under "patterns" both cameras record and decode every pattern of the mode, and the
stereo matching then runs on the 2.3 million left pixels.

Goal: the stereo matching a small part of a capture that decodes two cameras' patterns; the
ratio shows what the patterns cost over the analytic model on this machine.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from support.native import locate  # noqa: E402


def best_capture_ms(probe, fidelity, mode, repeat=3):
    job = {"device": {"model": "X2", "serial": "BENCH-X2", "fidelity": fidelity},
           "request": {"mode": mode, "image": False}, "repeat": repeat}
    done = subprocess.run([str(probe)], input=json.dumps(job), capture_output=True, text=True,
                          check=True)
    summary = json.loads(done.stdout)
    first, *rest = summary["capture_ms"]
    return summary["width"], summary["height"], first, min(rest)


def main():
    probe = locate("pipeline_probe")
    mode = sys.argv[1] if len(sys.argv) > 1 else "Normal"
    best = {}
    for fidelity in ("analytic", "patterns"):
        width, height, first, best[fidelity] = best_capture_ms(probe, fidelity, mode)
        print(f"X2 {width} x {height} {mode:>7} {fidelity:>8}: first capture {first:8.1f} ms "
              f"(rays and geometry), then best {best[fidelity]:8.1f} ms")
    print(f"patterns / analytic: {best['patterns'] / best['analytic']:6.2f}")


if __name__ == "__main__":
    main()
