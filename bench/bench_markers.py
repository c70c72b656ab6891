"""Marker detection against OpenCV: speed against SimpleBlobDetector, centre accuracy against
findContours + fitEllipse, on the same rendered 1280 x 1024 image of 40 coded markers.

    .venv/bin/python -m pip install "opencv-python-headless<4.11"   # bench only; keeps NumPy 1.x
    python bench/bench_markers.py

Goals, ratios measured in this one run: detection (which also decodes every marker) faster than
SimpleBlobDetector (which finds blobs and decodes nothing); a centre error RMS at least 3 times
lower than fitEllipse's, whose ellipse centre is biased under perspective and by its integer
contours.
"""

import os
import sys
import timeit

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))

import PyQOB  # noqa: E402
from support.marker_drawing import FAMILY, board_scene  # noqa: E402

try:
    import cv2
except ImportError:  # pragma: no cover - a bench-only dependency
    sys.exit("this benchmark needs OpenCV: .venv/bin/python -m pip install \"opencv-python-headless<4.11\"")


class Codes:
    """The family's valid codes, as the detector's probe would list them."""

    @staticmethod
    def valid_codes(n):
        codes = []
        for value in range(1, 2**n - 1):
            rotations = [((value >> i) | (value << (n - i))) & (2**n - 1) for i in range(n)]
            if len(set(rotations)) == n and min(rotations) == value:
                codes.append(value)
        return np.array(codes)


def best_ms(call, number=5, repeat=5):
    return min(timeit.repeat(call, number=number, repeat=repeat)) / number * 1e3


def rms_to_truth(centres, truth, radius=3.0):
    """RMS distance of each true centre to its nearest found centre (those within radius)."""
    centres = np.asarray(centres, float).reshape(-1, 2)
    distance = np.linalg.norm(centres[None, :, :] - truth[:, None, :], axis=2).min(axis=1)
    matched = distance[distance <= radius]
    return float(np.sqrt(np.mean(matched**2))), len(matched)


def fit_ellipse_centres(image):
    """OpenCV's usual way: threshold, contours of the white blobs, ellipse centres."""
    _, binary = cv2.threshold(image, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    contours, _ = cv2.findContours(binary, cv2.RETR_LIST, cv2.CHAIN_APPROX_NONE)
    return [cv2.fitEllipse(c)[0] for c in contours if len(c) >= 5]


def main():
    image, truth, codes = board_scene(Codes, 30, 9, seed=1, shape=(1024, 1280), count=40,
                                      supersample=8)
    marker_type = PyQOB.CodedCircleMarkerType()
    marker_type.N, marker_type.r1_to_r0_ratio, marker_type.r2_to_r0_ratio = FAMILY

    found = PyQOB.DetectCodedCircleMarker(image, marker_type)
    ours = best_ms(lambda: PyQOB.DetectCodedCircleMarker(image, marker_type))
    parameters = cv2.SimpleBlobDetector_Params()
    parameters.blobColor = 255
    blobs = cv2.SimpleBlobDetector_create(parameters)
    theirs = best_ms(lambda: blobs.detect(image))

    our_rms, our_count = rms_to_truth([(m.x, m.y) for m in found], truth)
    ellipse_rms, ellipse_count = rms_to_truth(fit_ellipse_centres(image), truth)
    decoded = sorted(m.code for m in found) == sorted(codes.tolist())

    print(f"markers in the image                  : {len(truth)} (tilt 30 deg, r0 9 px, 2 % noise)")
    print(f"DetectCodedCircleMarker               : {ours:8.2f} ms, {len(found)} found, "
          f"codes {'all right' if decoded else 'WRONG'}")
    print(f"SimpleBlobDetector                    : {theirs:8.2f} ms (no codes)")
    print(f"SimpleBlobDetector / ours             : {theirs / ours:8.2f}   (goal > 1)")
    print(f"centre RMS, ours                      : {our_rms:8.4f} px over {our_count} markers")
    print(f"centre RMS, findContours + fitEllipse : {ellipse_rms:8.4f} px over {ellipse_count}")
    print(f"fitEllipse RMS / ours                 : {ellipse_rms / our_rms:8.2f}   (goal >= 3)")


if __name__ == "__main__":
    main()
