"""The emulator's light held against Mitsuba 3's path tracer (support/path_tracer.py): an X1 at
320 x 256 without noise or ambient light, whose qob_emulator.project images of a plane, a sphere,
a V-groove and a cylinder lying on a matte plane, in every material, must match Mitsuba's radiance
along the same pixel rays under the same projector, after one global scale fitted on the matte
plane; and, with noise on, the light one face of the groove receives from the other.
Mitsuba's materials are held against the documented model in NumPy first: they are the reference
only as far as they follow it."""

import numpy as np
import pytest

from support import sanitizer

if sanitizer.ACTIVE:  # its libraries are not built with the sanitizers
    pytest.skip("Mitsuba is not loaded under the sanitizers", allow_module_level=True)
pytest.importorskip("mitsuba")

from support import path_tracer as pt  # noqa: E402

POLISHED = 0.1  # below this roughness a highlight is compared by where it lies, not its peak
MATERIALS = [None] + [{"type": kind, "roughness": roughness}
                      for kind in ("plastic", "metal") for roughness in (0.05, 0.2, 0.5)]


def label(material):
    return "diffuse" if material is None else f"{material['type']} {material['roughness']}"


CASES = [(scene, material) for scene in pt.SCENES for material in MATERIALS]
CASE_IDS = [f"{scene}-{label(material)}".replace(" ", "_") for scene, material in CASES]


def polished(material):
    return material is not None and material["roughness"] < POLISHED


def tolerance(material):
    """Median and 95th percentile of |relative difference| allowed per pixel."""
    return (0.03, 0.08) if material is None else (0.08, 0.20)


@pytest.fixture(scope="module")
def reference():
    return pt.Reference()


@pytest.fixture(scope="module")
def matte_scale(reference):
    return pt.matte_scale(reference)


@pytest.mark.parametrize("scene, material", CASES, ids=CASE_IDS)
def test_mitsuba_s_materials_follow_the_documented_model(reference, scene, material):
    # Full light, no shadows but the ones Mitsuba casts (those pixels are dark and left out).
    objects = pt.objects(scene, material)
    mitsuba = reference.direct(objects)
    model = pt.direct_radiance(reference.optics, objects, mitsuba.hits)
    full = mitsuba.radiance[0]
    compared = pt.eroded(pt.interior(mitsuba.hits.names) & pt.well_lit(full, full)
                         & np.isfinite(model))
    assert compared.sum() > 30
    median, p95 = pt.figures(pt.relative(full, model, compared))
    print(f"{scene}, {label(material)}: Mitsuba against NumPy: median {median:.4f}, "
          f"P95 {p95:.4f} over {compared.sum()} pixels")
    assert median <= tolerance(material)[0]
    assert p95 <= tolerance(material)[1]


@pytest.mark.parametrize("scene, material", CASES, ids=CASE_IDS)
def test_direct_light_matches_the_path_tracer(reference, matte_scale, scene, material):
    seen = pt.compare_direct(reference, matte_scale, pt.objects(scene, material))
    assert seen.recorded.max() < 255  # nothing saturates, so every pixel's value is its light
    expected, emulated, lit = seen.expected, seen.emulated, seen.lit

    # The stripes fall on the same pixels: the projector's pose, lens and pixels agree.
    full = lit[0]
    if full.sum() > 1000:  # not only a polished highlight
        striped_m = expected[1][full] >= 0.5 * expected[0][full]
        striped_e = emulated[1][full] >= 0.5 * emulated[0][full]
        assert 0.3 < striped_m.mean() < 0.7
        assert np.mean(striped_m != striped_e) <= 0.02

    found = [pt.figures(pt.relative(emulated[k], expected[k], lit[k])) for k in range(2)]
    for k, pattern in enumerate(("full", "stripes")):
        print(f"{scene}, {label(material)}, {pattern}: median {found[k][0]:.4f}, "
              f"P95 {found[k][1]:.4f} over {lit[k].sum()} pixels")
    shiny = seen.surfaces & seen.hits.on(pt.shiny_names(scene))
    spots = [pt.highlight(expected[k], shiny) for k in range(2)]
    if polished(material) and spots[0][0].sum() < shiny.sum() / 2:
        # A polished highlight: where it lies, not how bright its peak is.
        for k, (spot_m, at_m) in enumerate(spots):
            spot_e, at_e = pt.highlight(emulated[k], shiny)
            apart = np.hypot(*(at_e - at_m))
            overlap = (spot_m & spot_e).sum() / (spot_m | spot_e).sum()
            print(f"    highlight of {spot_m.sum()} px at {np.round(at_m, 2)}, the emulator's "
                  f"{spot_e.sum()} px {apart:.3f} px from it, overlap {overlap:.3f}")
            assert apart <= 0.5
            assert overlap >= 0.7
        return
    for k in range(2):
        assert lit[k].sum() > 100
        assert found[k][0] <= tolerance(material)[0]
        assert found[k][1] <= tolerance(material)[1]


FOLD_MM = 12.0  # the receiving face is compared this far from the fold and further
BOUNCED = [None] + [{"type": kind, "roughness": roughness}
                    for kind in ("plastic", "metal") for roughness in (0.2, 0.5)]


@pytest.fixture(scope="module")
def face_light(reference):
    """Face 0 of the groove lit (where the camera sees it), nothing else; and Mitsuba's
    projector showing that."""
    light = pt.groove_face_light(reference.optics)
    return light, pt.projector_emitter(reference.optics, reference.grid, light)


@pytest.mark.parametrize("material", BOUNCED, ids=label)
def test_mitsuba_s_one_bounce_is_the_model_s(reference, face_light, material):
    # The light face 1 receives from face 0, by quadrature over face 0 with the NumPy
    # materials, at a few pixels: Mitsuba's paths of three segments find it within their noise.
    light, emitter = face_light
    objects = pt.objects("groove", material)
    pixels = np.zeros((pt.HEIGHT, pt.WIDTH), bool)
    pixels[24:240:32, 190:320:20] = True
    model = pt.one_bounce_radiance(reference.optics, objects, light, pixels)
    traced = pt.render(pt.scene(emitter, objects, max_depth=3), reference.optics.rays, pixels,
                       spp=4096, seed=3)[..., 0]
    median, _ = pt.figures(pt.relative(traced, model, pixels))
    overall = traced[pixels].sum() / model[pixels].sum()
    print(f"groove, {label(material)}, one bounce, Mitsuba against NumPy: median {median:.4f}, "
          f"sum {overall:.4f}")
    assert median <= 0.05
    assert abs(overall - 1) <= 0.05


@pytest.mark.parametrize("material", BOUNCED, ids=label)
def test_one_bounce_between_the_groove_s_faces_matches_the_path_tracer(reference, matte_scale,
                                                                        face_light, material):
    # Only face 0 is lit, so face 1 shows only what face 0 sends it: Mitsuba with paths of
    # three segments (one bounce), the emulator with noise on (an ideal device has no indirect
    # light), averaged over recordings.
    light, emitter = face_light
    objects = pt.objects("groove", material)
    optics = reference.optics
    seen = reference.direct(objects).hits
    receiving = (pt.interior(seen.names, 2) & (seen.names == "object1")
                 & (seen.points[..., 0] > FOLD_MM))
    traced = receiving.copy()
    traced[1::2] = traced[:, 1::2] = False
    mitsuba = pt.render(pt.scene(emitter, objects, max_depth=3), optics.rays, traced, spp=32,
                        seed=1)[..., 0]
    emulated, recorded = pt.exposed(objects, light, noise=True, repeat=8)
    assert recorded.max() < 255
    assert recorded[:, 0][:, receiving].mean() > 10  # grey levels: well above the 8-bit step
    # Both smoothed alike over 9 x 9 pixels: the path tracer's sampling noise, the sensor's.
    expected = matte_scale * pt.masked_mean(np.nan_to_num(mitsuba), traced, 4)
    found = pt.masked_mean(emulated[:, 0].mean(0), receiving, 4)
    median, p95 = pt.figures(pt.relative(found, expected, traced))
    print(f"groove, {label(material)}, one bounce: median {median:.4f}, P95 {p95:.4f} over "
          f"{traced.sum()} pixels, median ratio {np.median(found[traced] / expected[traced]):.3f}")
    assert median <= 0.20
