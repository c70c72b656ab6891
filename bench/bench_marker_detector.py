"""Marker detection speed: a 1280 x 1024 image holding 40 markers, grey and BGR, and the same
image without markers.

    python bench/bench_marker_detector.py

Compiles the detector with tests/marker_probe.cpp first (some seconds). Goal: tens of
milliseconds per 1280 x 1024 image.
"""

import os
import sys
import tempfile
import timeit

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))

import marker_drawing as md  # noqa: E402
from test_marker_detector import FAMILY, board_scene, build_probe, errors_of, rms  # noqa: E402


def best_ms(call, number=5, repeat=5):
    return min(timeit.repeat(call, number=number, repeat=repeat)) / number * 1e3


def main():
    with tempfile.TemporaryDirectory() as directory:
        probe = build_probe(directory)
        image, truth, codes = board_scene(probe, 30, 9, seed=1, shape=(1024, 1280), count=40, supersample=8)
        assert len(truth) == 40
        bgr = np.ascontiguousarray(np.repeat(image[:, :, None], 3, axis=2))
        empty = md.render(image.shape, np.eye(3), [], FAMILY, 1.0, noise=0.02)
        errors = errors_of(probe.detect(image), truth, codes)
        print(f"40 markers found, centre error RMS {rms(errors):.4f} px, max {errors.max():.4f} px")
        print(f"grey 1280 x 1024, 40 markers : {best_ms(lambda: probe.detect(image)):7.2f} ms")
        print(f"BGR  1280 x 1024, 40 markers : {best_ms(lambda: probe.detect(bgr)):7.2f} ms")
        print(f"grey 1280 x 1024, no markers : {best_ms(lambda: probe.detect(empty)):7.2f} ms")


if __name__ == "__main__":
    main()
