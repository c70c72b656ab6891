"""Materials: matte, glossy plastic and metal. The light a camera records follows the material's
microfacet model (held here against a NumPy rendering of the same formulas), highlights saturate
into holes, grazing metal reads too dark, and under the "patterns" fidelity a polished part mirrors
other surfaces' stripes, which Normal decodes into wrong points. The geometry never changes: a
noise-free point lies on its surface whatever the surface is made of."""

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support.cameras import CameraModel, capture, open_x1

SERIAL = "QX1TEST0001"
SCENE_ERROR = "qobemu_configure: device 0: field 'scene': object 0: field "

METAL = {"type": "metal", "roughness": 0.2, "color": [0.9, 0.9, 0.9]}
PLASTIC = {"type": "plastic", "roughness": 0.2, "specular": 0.04}
POLISHED = {"type": "metal", "roughness": 0.05, "color": [0.9, 0.9, 0.9]}


def plane(material=None, normal=(0.0, 0.0, -1.0), z=450.0, albedo=0.6):
    out = {"type": "plane", "point": [0, 0, z], "normal": list(normal), "albedo": albedo}
    if material is not None:
        out["material"] = material
    return out


def with_material(objects, material):
    return [dict(o, material=material) if material else o for o in objects]


# --- the model, in NumPy ---------------------------------------------------------------------

def ggx_reflectance(material, albedo, n, l, v):
    """pi f(l, v) of the documented model, per pixel (unit vectors in the last axis)."""
    dot = lambda a, b: np.sum(a * b, axis=-1)  # noqa: E731
    cos_l, cos_v = dot(n, l), dot(n, v)
    if material is None or material["type"] == "diffuse":
        return np.full(cos_l.shape, albedo)
    a = material["roughness"]
    h = l + v
    h /= np.linalg.norm(h, axis=-1, keepdims=True)
    cos_h = dot(n, h)
    d = a * a / (np.pi * (cos_h ** 2 * (a * a - 1) + 1) ** 2)
    g1 = lambda c: 2 * c / (c + np.sqrt(a * a + (1 - a * a) * c * c))  # noqa: E731
    f0 = material["specular"] if material["type"] == "plastic" else np.mean(material["color"])
    fresnel = f0 + (1 - f0) * (1 - dot(v, h)) ** 5
    out = np.pi * d * g1(cos_l) * g1(cos_v) * fresnel / (4 * cos_l * cos_v)
    if material["type"] == "plastic":
        out += albedo * (1 - (1 - cos_l) ** 5) * (1 - (1 - cos_v) ** 5)
    return out


def directional_albedo(material, albedo, cos_view, steps=400):
    """The hemisphere's integral of f cos(l), by the midpoint rule in (cos theta, phi)."""
    v = np.array([np.sqrt(1 - cos_view ** 2), 0.0, cos_view])
    c = (np.arange(steps) + 0.5) / steps
    phi = (np.arange(2 * steps) + 0.5) / (2 * steps) * 2 * np.pi
    c, phi = np.meshgrid(c, phi, indexing="ij")
    s = np.sqrt(1 - c * c)
    l = np.stack([s * np.cos(phi), s * np.sin(phi), c], -1)
    n = np.array([0.0, 0.0, 1.0])
    f = ggx_reflectance(material, albedo, n, l, np.broadcast_to(v, l.shape)) / np.pi
    return float(np.sum(f * c) * (1.0 / steps) * (np.pi / steps))


# --- configuration ---------------------------------------------------------------------------

@pytest.mark.parametrize("material, reason", [
    ({"type": "diffuse"}, None),
    ({"type": "plastic"}, None),
    ({"type": "plastic", "roughness": 0.01, "specular": 0.25}, None),
    ({"type": "metal", "roughness": 1, "color": [1, 0.8, 0.4]}, None),
    ({"type": "metal", "roughness": 0.005},
     "'material.roughness': 0.005 is outside 0.01 to 1"),
    ({"type": "plastic", "specular": 0.3}, "'material.specular': 0.3 is outside 0 to 0.25"),
    ({"type": "metal", "color": [1, 1]},
     "'material.color': must be a list of 3 numbers from 0 to 1 (red, green, blue)"),
    ({"type": "metal", "color": [1, 1, 2]},
     "'material.color': must be a list of 3 numbers from 0 to 1 (red, green, blue)"),
    ({"type": "plastic", "color": [1, 1, 1]},
     "'material.color': unknown field for a plastic material (known: type, roughness, "
     "specular)"),
    ({"type": "diffuse", "roughness": 0.2},
     "'material.roughness': unknown field for a diffuse material (known: type)"),
    ({"type": "chrome"}, "'material.type': \"chrome\" is none of \"diffuse\", \"plastic\", "
                         "\"metal\""),
    ({"roughness": 0.2}, "'material': must be an object such as {\"type\": \"plastic\", "
                         "\"roughness\": 0.1, \"specular\": 0.04}"),
    ("metal", "'material': must be an object such as {\"type\": \"plastic\", "
              "\"roughness\": 0.1, \"specular\": 0.04}"),
])
def test_materials_are_read_and_bad_ones_refused_naming_the_field(material, reason):
    device = {"model": "X1", "serial": SERIAL, "scene": {"objects": [plane(material)]}}
    if reason is None:
        qob_emulator.configure([device])
        return
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure([device])
    assert str(refused.value) == SCENE_ERROR + reason


def test_a_board_stays_matte():
    board = {"type": "board", "center": [0, 0, 450], "size": [100, 80], "material": METAL}
    with pytest.raises(qob_emulator.EmulatorError, match="field 'material': unknown field for "
                                                          "a board"):
        qob_emulator.configure([{"model": "X1", "serial": SERIAL,
                                 "scene": {"objects": [board]}}])


@pytest.mark.parametrize("fidelity", ["analytic", "patterns"])
def test_a_diffuse_material_is_the_default_bit_for_bit(fidelity):
    objects = [plane(z=480), {"type": "sphere", "center": [20, 0, 420], "radius": 40}]
    results = []
    for material in (None, {"type": "diffuse"}):
        with open_x1({"seed": 5, "objects": with_material(objects, material)},
                     fidelity=fidelity) as camera:
            points = capture(camera)
            image = np.array(camera.GetImage())
            shown = qob_emulator.project(SERIAL, np.full((1, 800, 1280), 200, np.uint8))
            results.append((points, image, shown))
    for a, b in zip(*results):
        np.testing.assert_array_equal(a, b)


# --- light ------------------------------------------------------------------------------------

def lit_scene(material, objects, ambient=0.0):
    return {"noise": False, "ambient": ambient, "objects": with_material(objects, material)}


def recorded(material, objects, pattern_value, ambient=0.0, exposure_ms=20.0):
    """What a noise-free camera records under a uniform projector image, with the true points
    and normals of its view (camera frame) and the projector's centre."""
    with open_x1(lit_scene(material, objects, ambient), fidelity="patterns") as camera:
        capture(camera)
        truth = qob_emulator.ground_truth(SERIAL)
        centre = CameraModel(camera).projector_centre()
        pattern = np.full((1, 800, 1280), pattern_value, np.uint8)
        image = qob_emulator.project(SERIAL, pattern, exposure_ms=exposure_ms, gamma=1.0)
    return image[0, 0].astype(float), truth.points, truth.normals, centre


def unit(a):
    return a / np.linalg.norm(a, axis=-1, keepdims=True)


# A plane facing the device, one turned towards the projector, and a sphere before a wall: the
# highlight, its flanks and the lobe's fall-off across a range of angles.
SHAPES = {
    "plane": [plane()],
    "turned plane": [plane(normal=(0.35, 0.1, -1.0), z=480)],
    "sphere": [{"type": "sphere", "center": [0, 0, 430], "radius": 60, "albedo": 0.6}],
}


@pytest.mark.parametrize("material", [
    {"type": "metal", "roughness": 0.2, "color": [0.9, 0.9, 0.9]},
    {"type": "metal", "roughness": 0.5, "color": [0.6, 0.6, 0.6]},
    {"type": "plastic", "roughness": 0.15, "specular": 0.04},
    {"type": "plastic", "roughness": 0.6, "specular": 0.2},
])
@pytest.mark.parametrize("shape", sorted(SHAPES))
def test_the_projector_s_light_reaches_the_camera_through_the_model(material, shape):
    objects = SHAPES[shape]
    matte, points, normals, centre = recorded(None, objects, 255, exposure_ms=8.0)
    shiny, *_ = recorded(material, objects, 255, exposure_ms=8.0)
    # Within the sensor's range on both, away from the 8-bit steps of dim pixels.
    usable = (matte > 40) & (matte < 250) & (shiny > 20) & (shiny < 250)
    assert usable.sum() > 1500
    l, v = unit(centre - points), unit(-points)
    expected = ggx_reflectance(material, 0.6, normals, l, v) / 0.6
    ratio = shiny[usable] / matte[usable]
    error = np.abs(ratio / expected[usable] - 1)
    assert np.median(error) < 0.01 and np.percentile(error, 99) < 0.04


@pytest.mark.parametrize("material", [METAL, PLASTIC, POLISHED,
                                      {"type": "metal", "roughness": 1.0, "color": [1, 1, 1]}])
def test_ambient_light_is_reflected_by_the_directional_albedo(material):
    objects = [plane(albedo=1.0)]
    matte, points, normals, _ = recorded(None, objects, 0, ambient=20.0, exposure_ms=5.0)
    shiny, *_ = recorded(material, objects, 0, ambient=20.0, exposure_ms=5.0)
    cos_view = np.sum(normals * unit(-points), axis=-1)
    # The plane's pixels span cosines 0.88 to 1; check both ends and the middle.
    for c in (np.min(cos_view[np.isfinite(cos_view)]) + 0.005, 0.94, 0.995):
        near = np.abs(cos_view - c) < 0.002
        assert near.sum() > 50
        expected = directional_albedo(material, 1.0, c)
        assert np.mean(shiny[near]) / np.mean(matte[near]) == pytest.approx(expected, rel=0.02)


# --- what a capture makes of it ---------------------------------------------------------------

@pytest.mark.parametrize("material", [METAL, PLASTIC, POLISHED])
def test_noise_free_points_lie_on_their_surfaces_whatever_the_material(each_fidelity, material):
    objects = [plane(z=500), {"type": "sphere", "center": [0, 0, 430], "radius": 50}]
    with open_x1(lit_scene(material, objects, ambient=1.0)) as camera:
        points = capture(camera)
        truth = qob_emulator.ground_truth(SERIAL).points
    measured = np.isfinite(points[..., 2])
    assert measured.sum() > 1000
    assert np.max(np.linalg.norm(points[measured] - truth[measured], axis=-1)) < 1e-3


def measured_share(material, objects, fidelity, scene_noise=True, **fields):
    scene = {"seed": 2, "noise": scene_noise, "objects": with_material(objects, material)}
    with open_x1(scene, fidelity=fidelity) as camera:
        points = capture(camera, **fields)
        seen = qob_emulator.ground_truth(SERIAL).object_index >= 0
    return np.isfinite(points[..., 2])[seen].mean(), points


@pytest.mark.parametrize("fidelity", ["analytic", "patterns"])
def test_a_highlight_saturates_into_holes_that_hdr_recovers(fidelity):
    sphere = [{"type": "sphere", "center": [0, 0, 420], "radius": 60, "albedo": 0.5}]
    glossy = {"type": "plastic", "roughness": 0.08, "specular": 0.05}
    matte, _ = measured_share(None, sphere, fidelity)
    shiny, _ = measured_share(glossy, sphere, fidelity)
    assert matte > 0.94 and shiny < matte - 0.02
    with open_x1({"seed": 2, "objects": with_material(sphere, glossy)},
                 fidelity=fidelity) as camera:
        options = PyQOB.X1_CaptureOptions()
        options.hdr_exposure_times = 3
        for i, ms in enumerate((3, 11, 40)):
            assert options.SetHDRExposureTimeContent(i, ms)
        assert camera.Capture(options), PyQOB.GetLastErrorMessage()
        points = np.array(camera.GetPointMap())
        seen = qob_emulator.ground_truth(SERIAL).object_index >= 0
    assert np.isfinite(points[..., 2])[seen].mean() > shiny + 0.005


@pytest.mark.parametrize("fidelity", ["analytic", "patterns"])
def test_metal_turned_away_from_its_mirror_direction_reads_too_dark(fidelity):
    turned = [plane(normal=(-0.8, 0.0, -1.0), z=450)]  # its mirror sends the light off to -x
    matte, _ = measured_share(None, turned, fidelity)
    metal, _ = measured_share({"type": "metal", "roughness": 0.1}, turned, fidelity)
    assert matte > 0.95 and metal < 0.02


def groove(opening=70.0, fold_z=450.0):
    """Two planes meeting along x = 0, z = fold_z, opening towards the device."""
    tilt = np.radians(90.0 - opening / 2.0)
    return [{"type": "plane", "point": [0, 0, fold_z], "albedo": 0.6,
             "normal": [side * np.sin(tilt), 0.0, -np.cos(tilt)]} for side in (1, -1)]


def wrong_share(material, fidelity="patterns", mode="Normal", noise=True):
    """Of the groove's measured points, the share that lies more than 1 mm off its surface."""
    share, points = measured_share(material, groove(), fidelity, scene_noise=noise,
                                   capture_mode=getattr(PyQOB, f"CaptureMode_{mode}"))
    truth = qob_emulator.ground_truth(SERIAL).points
    measured = np.isfinite(points[..., 2])
    wrong = np.linalg.norm(points - truth, axis=-1)[measured] > 1.0
    return wrong.mean(), share


def test_a_shiny_groove_mirrors_its_stripes_into_wrong_points_under_normal():
    matte, _ = wrong_share(None)
    shiny, _ = wrong_share(METAL)
    anti, _ = wrong_share(METAL, mode="AntiInterReflection")
    assert matte < 0.01 and shiny > 0.05
    assert anti < shiny / 4


@pytest.mark.parametrize("fidelity, noise, most", [("analytic", True, 0.002),
                                                   ("patterns", False, 0.0)])
def test_no_wrong_points_where_no_glossy_light_is_modelled(fidelity, noise, most):
    # The analytic fidelity leaves mirrored stripes to "patterns" (only the noise of its dim
    # pixels strays past 1 mm); an ideal device has no indirect light at all.
    wrong, share = wrong_share(METAL, fidelity=fidelity, noise=noise)
    assert share > 0.2 and wrong <= most


def test_glossy_light_repeats_bit_for_bit():
    scene = {"seed": 9, "objects": with_material(groove(), METAL)}
    runs = []
    for _ in range(2):
        with open_x1(scene, fidelity="patterns") as camera:
            runs.append(capture(camera))
    np.testing.assert_array_equal(runs[0], runs[1])
