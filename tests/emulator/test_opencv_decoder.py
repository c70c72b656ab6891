"""An independent decoder reads the emulator's images: OpenCV's own Gray-code sequence, cast
through qob_emulator.project by a device with noise and defocus, decodes with OpenCV to the
projector pixels the ray caster gives."""

import numpy as np
import pytest

import qob_emulator
from support import sanitizer
from support.cameras import capture, open_x1, projector_pixels

if sanitizer.ACTIVE:  # its libraries are not built with the sanitizers, and leave allocations
    pytest.skip("OpenCV is not loaded under the sanitizers", allow_module_level=True)
cv2 = pytest.importorskip("cv2")

SERIAL = "QX1TEST0001"
PROJECTOR = (1280, 800)
SCENE = {"noise": True, "objects": [
    {"type": "plane", "point": [0, 0, 480], "normal": [0.1, 0.2, -1]},
    {"type": "plane", "point": [-60, 0, 400], "normal": [0.5, 0, -1]},
    {"type": "sphere", "center": [20, 10, 380], "radius": 35},
]}
BLACK_THRESHOLD = 40  # OpenCV's default: a lit pixel's white and black images differ by more


def gray_code_sequence(pattern):
    """OpenCV's column and row Gray codes with their inverses, then all white and all black."""
    ok, images = pattern.generate()
    assert ok
    black, white = pattern.getImagesForShadowMasks(np.zeros(PROJECTOR[::-1], np.uint8),
                                                   np.zeros(PROJECTOR[::-1], np.uint8))
    return np.ascontiguousarray(np.stack(list(images) + [white, black]))


def away_from_depth_edges(points, reach=2):
    """Pixels whose neighbours within `reach` lie within 1% of their range: the camera's blur
    mixes depths only at steps."""
    rng = np.linalg.norm(points, axis=-1)
    padded = np.pad(rng, reach, constant_values=np.nan)
    smooth = np.isfinite(rng)
    h, w = rng.shape
    for dv in range(2 * reach + 1):
        for du in range(2 * reach + 1):
            smooth &= np.abs(padded[dv:dv + h, du:du + w] - rng) <= 0.01 * rng
    return smooth


def test_opencv_decodes_the_projected_gray_code_to_the_ray_caster_s_projector_pixels():
    pattern = cv2.structured_light.GrayCodePattern.create(*PROJECTOR)
    # A pixel on a stripe's edge sees its pattern and the inverse alike under the projector's
    # defocus, which OpenCV's default threshold (5 grey levels) refuses: read it anyway, as a
    # Gray code read wrong there names the neighbouring pixel, within the tolerance below.
    pattern.setWhiteThreshold(0)
    sequence = gray_code_sequence(pattern)
    with open_x1(SCENE, fidelity="patterns") as camera:
        capture(camera)  # the truth and the projector, of the pose the projection sees too
        truth = qob_emulator.ground_truth(SERIAL)
        projector = qob_emulator.pattern_images(SERIAL).projector
        images = qob_emulator.project(SERIAL, sequence)[0]
    assert (projector.width, projector.height) == PROJECTOR
    white, black = images[-2].astype(int), images[-1].astype(int)
    lit = (white - black > BLACK_THRESHOLD) & away_from_depth_edges(truth.points)
    assert lit.mean() > 0.8
    expected = projector_pixels(truth.points, projector)
    codes = list(images[:-2])
    rows, columns = np.nonzero(lit)
    decoded = []
    for v, u in zip(rows[::5], columns[::5]):  # OpenCV decodes one pixel per call: a sample
        refused, pixel = pattern.getProjPixel(codes, int(u), int(v))
        decoded.append(np.nan if refused else np.abs(np.subtract(pixel, expected[v, u])).max())
    decoded = np.array(decoded)
    assert len(decoded) > 10000
    assert np.mean(decoded <= 1.0) >= 0.99
