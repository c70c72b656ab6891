"""Draws docs/emulator/model/path-tracer.png: the cylinder of metal (roughness 0.2) lying on the
matte plane under the stripes, as Mitsuba renders it, as the emulator records it, and their
relative difference where both light it well, with the figures of tests/emulator/
test_path_tracer.py. Run on demand: .venv/bin/python tests/support/path_tracer_picture.py"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

TESTS = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TESTS))

import qob_emulator  # noqa: E402
from support import path_tracer as pt  # noqa: E402

PICTURE = TESTS.parent / "docs" / "emulator" / "model" / "path-tracer.png"
SCENE, MATERIAL = "cylinder on plane", {"type": "metal", "roughness": 0.2}
STRIPES = 1  # the image of compare_direct's pair


def main():
    reference = pt.Reference()
    scale = pt.matte_scale(reference)
    seen = pt.compare_direct(reference, scale, pt.objects(SCENE, MATERIAL))
    qob_emulator.reset()
    mitsuba, emulated, lit = seen.expected[STRIPES], seen.emulated[STRIPES], seen.lit[STRIPES]
    difference = np.full(lit.shape, np.nan)
    difference[lit] = pt.relative(emulated, mitsuba, lit)
    median, p95 = pt.figures(difference[lit])
    shiny = lit & seen.hits.on(pt.shiny_names(SCENE))
    cylinder = pt.figures(difference[shiny])
    print(f"{SCENE}, metal 0.2, stripes: {lit.sum()} pixels compared, |relative difference| "
          f"median {median:.4f}, P95 {p95:.4f}; on the cylinder ({shiny.sum()} pixels) median "
          f"{cylinder[0]:.4f}, P95 {cylinder[1]:.4f}; the emulator's brightest pixel "
          f"{seen.recorded[STRIPES].max()} of 255")

    top = max(np.nanmax(mitsuba), np.nanmax(emulated))
    figure, axes = plt.subplots(1, 3, figsize=(12, 3.4), constrained_layout=True)
    # Square-root grey levels: the matte plane is an eighth of the highlight that sets the
    # exposure (and its 8-bit steps are the rings of the difference).
    for axis, image, title in ((axes[0], mitsuba, "Mitsuba 3 (path tracer)"),
                               (axes[1], emulated, "emulator (qob_emulator.project)")):
        axis.imshow(image, cmap="gray", norm=matplotlib.colors.PowerNorm(0.5, 0, top))
        axis.set_title(title)
    shown = axes[2].imshow(difference, cmap="coolwarm", vmin=-0.05, vmax=0.05)
    axes[2].set_facecolor("0.85")
    axes[2].set_title(f"emulator / Mitsuba - 1 (median |.| {100 * median:.2f} %)")
    figure.colorbar(shown, ax=axes[2], format=matplotlib.ticker.PercentFormatter(1.0))
    for axis in axes:
        axis.set_xticks([])
        axis.set_yticks([])
    figure.suptitle("Steel cylinder (roughness 0.2) on a matte plane, X1 320 x 256, stripes "
                    "16 projector px wide")
    figure.savefig(PICTURE, dpi=90)
    print(f"wrote {PICTURE}")


if __name__ == "__main__":
    main()
