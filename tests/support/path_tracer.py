"""Mitsuba 3 renders the scenes of an emulated X1, ray for ray, as a reference for the light that
qob_emulator.project records; and the documented materials in NumPy, to hold Mitsuba's own
materials against.

Mitsuba (its CPU `scalar_rgb` variant) traces the rays of the emulator's own pixel centres,
undistorted through the camera's reported lens, so that no resampling stands between the two
images. Its `projector` emitter is a pinhole that spreads equal flux over its texels, while the
emulator's projector has a lens with distortion and a uniform intensity: the emitter's bitmap is
laid out on a pinhole grid finer than the projector's pixels, each texel showing the projector
pixel that the documented lens puts its ray on, weighted by cos^3 of its angle off the axis (the
emitter divides by that) so that the intensity comes out uniform.

The three channels of the bitmap carry three projector images at once, one render for all
three: every material is grey in Mitsuba, with the emulator's values in the one channel that the
X1's default (blue) projector light records (a metal's F0, a surface's colour in blue).
"""

import dataclasses
import math

import numpy as np

import qob_emulator
from support.cameras import capture, open_x1, project
from support.pipeline import pixel_rays, undistort

try:
    import mitsuba as mi
except ImportError:  # the tests skip without it
    mi = None
else:
    mi.set_variant("scalar_rgb")

SERIAL = "QX1TEST0001"  # the device of support.cameras.open_x1
WIDTH, HEIGHT = 320, 256
PROJECTOR = (800, 1280)  # the X1's projector images: rows, columns
BLUE = 2  # the channel of the X1's default projector light
PLANE_HALF_SIZE = 5000.0  # mm: an emulator plane is unbounded; this one reaches past every view
# A texel of the emitter's bitmap is this fraction of a projector pixel: the edges of its light
# fall within a quarter of a projector pixel (a tenth of a camera pixel at 320 x 256).
OVERSAMPLE = 2

FULL = np.full(PROJECTOR, 255, np.uint8)
STRIPES = np.where(np.arange(PROJECTOR[1]) // 16 % 2 == 0, 255, 0).astype(np.uint8)
STRIPES = np.ascontiguousarray(np.broadcast_to(STRIPES, PROJECTOR))  # 16 lit, 16 dark columns


def _groove():
    """Two planes at 90 degrees meeting along the line x = 0, z = 450, opening towards the device:
    object 0 (x < 0) faces the projector, object 1 (x > 0) is lit obliquely."""
    tilt = math.radians(45)
    return [{"type": "plane", "point": [0, 0, 450], "albedo": 0.8,
             "normal": [side * math.sin(tilt), 0, -math.cos(tilt)]} for side in (1, -1)]


# Each scene: its objects, and which of them take the material under test (the others stay matte).
SCENES = {
    "plane": ([{"type": "plane", "point": [0, 0, 450], "normal": [0.1, 0.05, -1]}], (0,)),
    "sphere": ([{"type": "sphere", "center": [0, 0, 430], "radius": 60}], (0,)),
    "groove": (_groove(), (0, 1)),
    "cylinder on plane": ([{"type": "plane", "point": [0, 0, 480], "normal": [0, 0, -1]},
                           {"type": "cylinder", "center": [0, 0, 455], "axis": [0, 1, 0],
                            "radius": 25, "length": 160}], (1,)),
}


def objects(name, material=None):
    """The emulator's objects of a scene, its shiny ones of that material (None: matte)."""
    listed, shiny = SCENES[name]
    return [dict(o, material=material) if material and i in shiny else dict(o)
            for i, o in enumerate(listed)]


def shiny_names(name):
    """The Mitsuba shape names of the objects that take the material."""
    return [f"object{i}" for i in SCENES[name][1]]


def device(listed, *, noise=False, seed=0):
    """The X1 that the comparisons configure: the "patterns" fidelity, no ambient light, no
    pose (the scene frame is the camera's frame)."""
    return {"model": "X1", "serial": SERIAL, "resolution": {"width": WIDTH, "height": HEIGHT},
            "time_scale": 0, "fidelity": "patterns",
            "scene": {"seed": seed, "noise": noise, "ambient": 0, "objects": listed}}


@dataclasses.dataclass
class Optics:
    """The X1's camera and projector as the SDK reports them."""

    k: np.ndarray  # the camera matrix
    dist: np.ndarray  # the camera's 5 distortion terms
    projector: qob_emulator.Projector
    rays: np.ndarray  # (HEIGHT, WIDTH, 3) unit rays of the pixel centres, camera frame

    @property
    def projector_centre(self):
        rotation, translation = self.projector.extrinsic[:3, :3], self.projector.extrinsic[:3, 3]
        return -rotation.T @ translation

    def projector_pixels(self, points):
        """Projector (column, row) of camera-frame points through the documented lens."""
        p = self.projector
        rotation, translation = p.extrinsic[:3, :3], p.extrinsic[:3, 3]
        return project(points @ rotation.T + translation, p.camera_matrix, p.distortion)

    def projector_rays(self):
        """(rows, columns, 3) camera-frame directions of the projector's pixel centres."""
        p = self.projector
        v, u = np.mgrid[0:p.height, 0:p.width].astype(np.float64)
        (fx, _, cx), (_, fy, cy) = p.camera_matrix[:2]
        x, y = undistort((u - cx) / fx, (v - cy) / fy, p.distortion, 30)
        return np.stack([x, y, np.ones_like(x)], -1) @ p.extrinsic[:3, :3]


def read_optics():
    """Asks an X1 at the comparisons' resolution for its lens and its projector (one capture
    under the "patterns" fidelity reports the projector), then leaves no device open."""
    plane = {"type": "plane", "point": [0, 0, 450], "normal": [0, 0, -1]}
    with open_x1({"noise": False, "objects": [plane]}, fidelity="patterns") as camera:
        capture(camera)
        ok, k, dist = camera.GetIntrinsicParameters()
        assert ok
        projector = qob_emulator.pattern_images(SERIAL).projector
    k = np.array(k, np.float64).reshape(3, 3)
    dist = np.array(dist, np.float64)
    assert (projector.height, projector.width) == PROJECTOR
    return Optics(k, dist, projector, pixel_rays(k, dist, WIDTH, HEIGHT))


# --- the projector ------------------------------------------------------------------------------

@dataclasses.dataclass
class ProjectorGrid:
    """The pinhole texel grid of Mitsuba's projector bitmap: which projector pixel each texel's
    ray falls on (-1 outside the projector's image) and its cos^3 weight."""

    half_width: float  # tan of half the horizontal field of view
    column: np.ndarray  # (rows, columns) int
    row: np.ndarray
    weight: np.ndarray

    @property
    def fov_degrees(self):
        return math.degrees(2 * math.atan(self.half_width))


def projector_grid(optics, oversample=OVERSAMPLE):
    p = optics.projector
    (fx, _, cx), (_, fy, cy) = p.camera_matrix[:2]
    # Texels in steps of 1/oversample projector pixel at the axis, over a window (symmetric, as
    # Mitsuba's emitter has its principal point at the centre) that holds the whole lens image.
    edge = np.linspace(0, 1, 64)
    border = np.concatenate([
        np.stack([-0.5 + edge * p.width, np.full(64, row)], -1) for row in (-0.5, p.height - 0.5)
    ] + [
        np.stack([np.full(64, col), -0.5 + edge * p.height], -1) for col in (-0.5, p.width - 0.5)
    ])
    x, y = undistort((border[:, 0] - cx) / fx, (border[:, 1] - cy) / fy, p.distortion)
    step = 1.0 / (fx * oversample)
    columns = 2 * math.ceil(1.01 * np.abs(x).max() / step)
    rows = 2 * math.ceil(1.01 * np.abs(y).max() / step)
    x, y = np.meshgrid((np.arange(columns) + 0.5 - columns / 2) * step,
                       (np.arange(rows) + 0.5 - rows / 2) * step)
    pixel = project(np.stack([x, y, np.ones_like(x)], -1), p.camera_matrix, p.distortion)
    column = np.floor(pixel[..., 0] + 0.5).astype(np.int64)  # a pixel is a square of light
    row = np.floor(pixel[..., 1] + 0.5).astype(np.int64)
    outside = (column < 0) | (column >= p.width) | (row < 0) | (row >= p.height)
    column[outside] = row[outside] = -1
    weight = (1 + x * x + y * y) ** -1.5
    return ProjectorGrid(columns * step / 2, column, row, weight)


def projector_emitter(optics, grid, images):
    """Mitsuba's projector showing up to three projector images (uint8, (count, rows, columns)),
    one per channel; loaded once, it lights any number of scenes."""
    texture = np.zeros(grid.column.shape + (3,), np.float32)
    inside = grid.column >= 0
    for channel, image in enumerate(images):
        texture[inside, channel] = image[grid.row[inside], grid.column[inside]] / 255.0
    texture *= grid.weight[..., None]
    # Mitsuba's emitter looks along +z with its x and y turned half a turn from the emulator's
    # (x right, y down): its frame is the projector's frame turned about z.
    p = optics.projector
    to_camera = np.eye(4)
    to_camera[:3, :3] = p.extrinsic[:3, :3].T
    to_camera[:3, 3] = optics.projector_centre
    to_camera = to_camera @ np.diag([-1.0, -1.0, 1.0, 1.0])
    return mi.load_dict({
        "type": "projector", "fov": grid.fov_degrees, "fov_axis": "x",
        "to_world": mi.ScalarTransform4f(to_camera.tolist()),
        "irradiance": {"type": "bitmap", "bitmap": mi.Bitmap(texture), "filter_type": "nearest",
                       "wrap_mode": "clamp", "raw": True}})


# --- the scene ----------------------------------------------------------------------------------

def _frame(axis):
    """A right-handed 3 x 3 whose third column is the unit axis."""
    z = np.asarray(axis, np.float64) / np.linalg.norm(axis)
    helper = np.array([1.0, 0, 0]) if abs(z[0]) < 0.9 else np.array([0, 1.0, 0])
    x = np.cross(helper, z)
    x /= np.linalg.norm(x)
    return np.stack([x, np.cross(z, x), z], 1)


def _placed(frame, scale, origin):
    matrix = np.eye(4)
    matrix[:3, :3] = frame * scale
    matrix[:3, 3] = origin
    return mi.ScalarTransform4f(matrix.tolist())


def fresnel_ior(f0):
    """The index of refraction whose Fresnel reflectance at normal incidence is f0."""
    return (1 + math.sqrt(f0)) / (1 - math.sqrt(f0))


COAT_ALPHA = 0.01  # the plastic base's coat: smooth, its own lobe off (the model's is separate)


def _coat_head_on(ior):
    """What Mitsuba's smooth-coated base (roughplastic of white albedo, lobe off) reflects
    head-on, times pi: its light through the coat, twice, and its reflections under the coat."""
    base = mi.load_dict({"type": "roughplastic", "distribution": "ggx", "alpha": COAT_ALPHA,
                         "int_ior": ior, "ext_ior": 1.0, "nonlinear": False,
                         "diffuse_reflectance": {"type": "rgb", "value": [1.0] * 3},
                         "specular_reflectance": {"type": "rgb", "value": [0.0] * 3}})
    si = mi.SurfaceInteraction3f()
    si.wi = mi.ScalarVector3f(0, 0, 1)
    si.sh_frame = mi.Frame3f(mi.ScalarVector3f(0, 0, 1))
    return base.eval(mi.BSDFContext(), si, mi.ScalarVector3f(0, 0, 1))[0] * math.pi


def bsdf(obj, metal="none", plastic="layered"):
    """Mitsuba's BSDF for an emulator object's material, grey in the blue channel's values.

    metal: "none", a GGX lobe reflecting F0 at every angle, or "fresnel", a conductor of real
    index whose Fresnel term reflects F0 at normal incidence. Where the projector's light meets
    the camera directly (l and v within 12 degrees) both are the model's to 1e-4; in the groove's
    one bounce Schlick's F stays near F0 where the real index's dips below it: there "none"
    sends 0.997 and 0.995 of the model's light at roughness 0.2 and 0.5, "fresnel" 0.978 and
    0.976 (tests/emulator/test_path_tracer.py's quadrature, 16384 paths a pixel).
    plastic: "roughplastic", Mitsuba's plastic of the model's roughness and index, whose base under
    a rough coat is dimmer than the model's (head-on 0.97, 0.79 and 0.55 of it at roughness 0.05,
    0.2 and 0.5); or "layered", the model's two terms: the base as Mitsuba's plastic under a
    smooth coat (its light through the coat, (1 - F(l))(1 - F(v)), is what the model's
    (1 - (1 - n.l)^5)(1 - (1 - n.v)^5) approximates after Schlick), scaled to rho/pi head-on,
    blended with a GGX lobe of reflectance F0."""
    albedo = obj.get("albedo", 0.6) * obj.get("color", [1, 1, 1])[BLUE]
    material = obj.get("material", {"type": "diffuse"})
    kind = material["type"]
    if kind == "diffuse":
        return {"type": "diffuse", "reflectance": {"type": "rgb", "value": [albedo] * 3}}
    roughness = material.get("roughness", 0.1)
    if kind == "plastic":
        specular = material.get("specular", 0.04)
        ior = fresnel_ior(specular)
        if plastic == "roughplastic":
            return {"type": "roughplastic", "distribution": "ggx", "alpha": roughness,
                    "int_ior": ior, "ext_ior": 1.0, "nonlinear": False,
                    "diffuse_reflectance": {"type": "rgb", "value": [albedo] * 3}}
        # A blend weighs its parts by 1 - w and w, and each holds a reflectance of at most 1.
        weight = specular
        base = albedo / ((1 - weight) * _coat_head_on(ior))
        if not 0 < weight < 1 or base > 1:
            raise ValueError(f"no layered plastic of albedo {albedo} and specular {specular}")
        return {"type": "blendbsdf", "weight": weight,
                "bsdf_0": {"type": "roughplastic", "distribution": "ggx", "alpha": COAT_ALPHA,
                           "int_ior": ior, "ext_ior": 1.0, "nonlinear": False,
                           "diffuse_reflectance": {"type": "rgb", "value": [base] * 3},
                           "specular_reflectance": {"type": "rgb", "value": [0.0] * 3}},
                "bsdf_1": {"type": "roughconductor", "distribution": "ggx", "alpha": roughness,
                           "material": "none",
                           "specular_reflectance": {"type": "rgb", "value": [1.0] * 3}}}
    if kind == "metal":
        f0 = material.get("color", [0.56, 0.57, 0.58])[BLUE]
        if metal == "none":
            return {"type": "roughconductor", "distribution": "ggx", "alpha": roughness,
                    "material": "none",
                    "specular_reflectance": {"type": "rgb", "value": [f0] * 3}}
        return {"type": "roughconductor", "distribution": "ggx", "alpha": roughness,
                "eta": fresnel_ior(f0), "k": 0.0}
    raise ValueError(f"no Mitsuba material for {kind!r}")


def shapes(index, obj, **mapping):
    """Mitsuba's shapes for one emulator object, named object<index>[-part]. The BSDFs are
    one-sided: every surface that the camera (at the origin) can see faces it."""
    material = bsdf(obj, **mapping)
    kind = obj["type"]
    if kind == "plane":
        point = np.asarray(obj["point"], np.float64)
        normal = np.asarray(obj["normal"], np.float64)
        if normal @ point > 0:
            normal = -normal
        return {f"object{index}": {"type": "rectangle", "bsdf": material,
                                   "to_world": _placed(_frame(normal), PLANE_HALF_SIZE, point)}}
    if kind == "sphere":
        return {f"object{index}": {"type": "sphere", "center": list(map(float, obj["center"])),
                                   "radius": float(obj["radius"]), "bsdf": material}}
    if kind == "cylinder":
        centre = np.asarray(obj["center"], np.float64)
        axis = np.asarray(obj["axis"], np.float64) / np.linalg.norm(obj["axis"])
        radius, half = float(obj["radius"]), obj["length"] / 2
        parts = {f"object{index}": {"type": "cylinder", "radius": radius, "bsdf": material,
                                    "p0": list(centre - half * axis),
                                    "p1": list(centre + half * axis)}}
        for side in (1, -1):  # the caps, facing out
            parts[f"object{index}-cap{side:+d}"] = {
                "type": "disk", "bsdf": material,
                "to_world": _placed(_frame(side * axis), radius, centre + side * half * axis)}
        return parts
    raise ValueError(f"no Mitsuba shape for {kind!r}")


def scene(emitter, listed, *, max_depth=2, **mapping):
    """The Mitsuba scene of the listed objects, lit by a projector_emitter. max_depth 2 is
    direct light, 3 adds one bounce."""
    description = {"type": "scene", "projector": emitter,
                   "integrator": {"type": "path", "max_depth": max_depth, "hide_emitters": True}}
    for index, obj in enumerate(listed):
        description.update(shapes(index, obj, **mapping))
    return mi.load_dict(description, optimize=False)  # optimised, shapes of one BSDF merge


# --- rendering ----------------------------------------------------------------------------------

def render(mitsuba_scene, rays, pixels=None, spp=1, seed=0):
    """The radiance (RGB) along each pixel's ray, the mean of spp samples: (HEIGHT, WIDTH, 3),
    NaN where not traced. pixels: a boolean mask of the pixels to trace (all by default). The
    direct light of the projector, a point light, is exact with one sample."""
    integrator = mitsuba_scene.integrator()
    sampler = mi.load_dict({"type": "independent"})
    sampler.seed(seed)
    origin = mi.ScalarPoint3f(0, 0, 0)
    rows, columns = np.nonzero(np.ones(rays.shape[:2], bool) if pixels is None else pixels)
    found = []
    for d in rays[rows, columns].tolist():  # Mitsuba's own arithmetic: NumPy's costs more here
        ray = mi.Ray3f(origin, mi.ScalarVector3f(*d))
        total = integrator.sample(mitsuba_scene, sampler, ray)[0]
        for _ in range(spp - 1):
            total += integrator.sample(mitsuba_scene, sampler, ray)[0]
        found.append((total[0], total[1], total[2]))
    out = np.full(rays.shape[:2] + (3,), np.nan)
    out[rows, columns] = np.array(found).reshape(-1, 3) / spp
    return out


@dataclasses.dataclass
class Hits:
    """What each pixel's ray meets first: the shape's name ("" for none), the point and the
    surface normal (camera frame, NaN for none)."""

    names: np.ndarray
    points: np.ndarray
    normals: np.ndarray

    def on(self, names):
        return np.isin(self.names, names)


def hits(mitsuba_scene, rays):
    names = np.full(rays.shape[:2], "", object)
    found = np.full(rays.shape[:2] + (6,), np.nan)
    origin = mi.ScalarPoint3f(0, 0, 0)
    for v in range(rays.shape[0]):
        for u, d in enumerate(rays[v].tolist()):
            si = mitsuba_scene.ray_intersect(mi.Ray3f(origin, mi.ScalarVector3f(*d)))
            if si.is_valid():
                names[v, u] = si.shape.id()
                n = si.sh_frame.n
                found[v, u] = (si.p[0], si.p[1], si.p[2], n[0], n[1], n[2])
    return Hits(names, found[..., :3], found[..., 3:])


def _shifted(image, reach, fill):
    """Every shift of the image by up to reach pixels in each direction."""
    padded = np.pad(image, reach, constant_values=fill)
    h, w = image.shape
    return [padded[dv:dv + h, du:du + w]
            for dv in range(2 * reach + 1) for du in range(2 * reach + 1)]


def interior(names, reach=1):
    """Pixels whose neighbours within reach see the same surface: away from silhouettes, from
    creases between two objects and from the seams of an object's parts."""
    same = names != ""
    for shifted in _shifted(names, reach, ""):
        same &= shifted == names
    return same


def eroded(mask, reach=1):
    kept = mask.copy()
    for shifted in _shifted(mask, reach, False):
        kept &= shifted
    return kept


def masked_mean(image, mask, reach):
    """The mean of the masked pixels within reach of each pixel (NaN where there are none)."""
    values = np.where(mask, image, 0.0)
    total = sum(_shifted(values, reach, 0.0))
    count = sum(_shifted(mask.astype(np.float64), reach, 0.0))
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.where(count > 0, total / count, np.nan)


# --- the emulator -------------------------------------------------------------------------------

def light_of(exposure_ms, brightness):
    """What the projector's light in an image scales with: exposure (ms) x brightness (of 240)."""
    return exposure_ms * brightness / 240


def _settings(light):
    """The exposure (3 to 100 ms) and brightness (1 to 240) giving about that much light."""
    if light >= 3:
        return min(light, 100.0), 240
    return 3.0, max(1, round(light / 3 * 240))


def exposed(listed, images, *, peak=200, noise=False, seed=0, repeat=1):
    """What the X1 records of the listed objects under each projector image, exposed so that
    its brightest pixel reads about peak of 255 and none saturates, divided by the light (signal
    per unit of light_of): float (count, HEIGHT, WIDTH), or with repeat, so many recordings of
    each (repeat, count, HEIGHT, WIDTH); and the 8-bit images."""
    qob_emulator.configure([device(listed, noise=noise, seed=seed)])
    light = 0.3
    for _ in range(6):
        exposure_ms, brightness = _settings(light)
        seen = qob_emulator.project(SERIAL, images, exposure_ms=exposure_ms,
                                    brightness=brightness)[0]
        top = int(seen.max())
        if top < 250 and (top >= 0.75 * peak or (exposure_ms, brightness) == (100.0, 240)):
            break
        light = light_of(exposure_ms, brightness) * peak / max(top, 1) * (0.6 if top >= 250 else 1)
    else:
        raise AssertionError(f"no exposure gives a peak of {peak} without saturating")
    if repeat > 1:
        stacked = np.ascontiguousarray(np.repeat(images, repeat, 0))
        seen = qob_emulator.project(SERIAL, stacked, exposure_ms=exposure_ms,
                                    brightness=brightness)[0]
        seen = seen.reshape(len(images), repeat, *seen.shape[1:]).swapaxes(0, 1)
    return seen / light_of(exposure_ms, brightness), seen


# --- the comparisons ----------------------------------------------------------------------------

@dataclasses.dataclass
class Direct:
    """Mitsuba's direct light of a scene under FULL and STRIPES: radiance (2, HEIGHT, WIDTH)."""

    radiance: np.ndarray
    hits: Hits


class Reference:
    """Mitsuba's side of the comparisons: the device's optics, the projector showing FULL and
    STRIPES, and each scene's render, made once."""

    def __init__(self):
        self.optics = read_optics()
        self.grid = projector_grid(self.optics)
        self.lights = projector_emitter(self.optics, self.grid, np.stack([FULL, STRIPES]))
        self._direct = {}

    def direct(self, listed, **mapping):
        key = repr((listed, mapping))
        if key not in self._direct:
            found = scene(self.lights, listed, **mapping)
            radiance = render(found, self.optics.rays)[..., :2]
            self._direct[key] = Direct(np.moveaxis(radiance, -1, 0),
                                       hits(found, self.optics.rays))
        return self._direct[key]


def matte_scale(reference):
    """The one scale between Mitsuba's radiance and the emulator's signal per unit of light,
    from the matte plane under full light."""
    listed = objects("plane")
    mitsuba = reference.direct(listed)
    emulated, _ = exposed(listed, np.stack([FULL, STRIPES]))
    both = eroded(interior(mitsuba.hits.names) & well_lit(mitsuba.radiance[0], mitsuba.radiance[0])
                  & well_lit(emulated[0], emulated[0]))
    return float(np.median(emulated[0][both] / mitsuba.radiance[0][both]))


def well_lit(image, of):
    """Pixels at least a tenth as bright as the brightest of `of`: there the 8-bit rounding of
    an image exposed to a peak of 200 stays within 2.5 %."""
    return image >= 0.1 * np.nanmax(of)


@dataclasses.dataclass
class Compared:
    """One scene's direct light under FULL and STRIPES, from both sides."""

    expected: np.ndarray  # (2, HEIGHT, WIDTH): Mitsuba's radiance times the matte scale
    emulated: np.ndarray  # the emulator's signal per unit of light
    recorded: np.ndarray  # uint8: what the emulator recorded
    surfaces: np.ndarray  # (HEIGHT, WIDTH): away from silhouettes, creases and seams
    lit: np.ndarray  # (2, HEIGHT, WIDTH): surfaces both light well, away from edges of light
    hits: Hits


def compare_direct(reference, scale, listed):
    mitsuba = reference.direct(listed)
    emulated, recorded = exposed(listed, np.stack([FULL, STRIPES]))
    expected = scale * mitsuba.radiance
    surfaces = interior(mitsuba.hits.names)
    lit = np.stack([eroded(surfaces & well_lit(expected[k], expected[0])
                           & well_lit(emulated[k], emulated[0])) for k in range(2)])
    return Compared(expected, emulated, recorded, surfaces, lit, mitsuba.hits)


def relative(emulated, mitsuba, mask):
    """emulated / mitsuba - 1 over the mask."""
    return emulated[mask] / mitsuba[mask] - 1


def figures(difference):
    """The median and the 95th percentile of |relative difference| (NaN for none)."""
    if difference.size == 0:
        return math.nan, math.nan
    size = np.abs(difference)
    return float(np.median(size)), float(np.percentile(size, 95))


def highlight(image, mask):
    """The highlight: the masked pixels at least half as bright as the brightest, and their
    centroid (column, row), weighted by brightness."""
    top = mask & (image >= 0.5 * np.max(image[mask]))
    rows, columns = np.nonzero(top)
    weights = image[top]
    return top, np.array([columns @ weights, rows @ weights]) / weights.sum()


def groove_face_light(optics, margin_mm=3.0, border_px=2):
    """A projector image that lights the groove's face 0 (x < -margin_mm), where the camera sees
    it (border_px inside the image), and nothing else: the emulator's diffuse bounce carries the
    light of the surfaces the camera sees only."""
    face = SCENES["groove"][0][0]
    normal = np.asarray(face["normal"], np.float64)
    rays = optics.projector_rays()
    centre = optics.projector_centre
    t = ((np.asarray(face["point"], np.float64) - centre) @ normal) / (rays @ normal)
    points = centre + rays * t[..., None]
    pixel = project(points, optics.k, optics.dist)
    seen = ((pixel[..., 0] >= border_px) & (pixel[..., 0] <= WIDTH - 1 - border_px)
            & (pixel[..., 1] >= border_px) & (pixel[..., 1] <= HEIGHT - 1 - border_px))
    lit = (t > 0) & (points[..., 0] < -margin_mm) & seen
    return np.where(lit, 255, 0).astype(np.uint8)[None]


# --- the materials in NumPy ---------------------------------------------------------------------

def _dot(a, b):
    return np.sum(a * b, -1)


def brdf(obj, n, l, v):
    """The documented reflectance f(l, v) of the object's material (blue channel): GGX with
    separable Smith masking and Schlick's Fresnel. n, l, v: unit (..., 3), l towards the light,
    v towards the camera."""
    albedo = obj.get("albedo", 0.6) * obj.get("color", [1, 1, 1])[BLUE]
    material = obj.get("material", {"type": "diffuse"})
    kind = material["type"]
    if kind == "diffuse":
        return np.full(n.shape[:-1], albedo / math.pi)
    a2 = material.get("roughness", 0.1) ** 2
    h = l + v
    h /= np.linalg.norm(h, axis=-1, keepdims=True)
    nl, nv, nh, vh = _dot(n, l), _dot(n, v), _dot(n, h), _dot(v, h)
    d = a2 / (math.pi * (nh * nh * (a2 - 1) + 1) ** 2)

    def g1(c):
        return 2 * c / (c + np.sqrt(a2 + (1 - a2) * c * c))

    f0 = (material.get("specular", 0.04) if kind == "plastic"
          else material.get("color", [0.56, 0.57, 0.58])[BLUE])
    fresnel = f0 + (1 - f0) * (1 - vh) ** 5
    with np.errstate(invalid="ignore", divide="ignore"):
        f = d * g1(nl) * g1(nv) * fresnel / (4 * nl * nv)
        if kind == "plastic":
            f = f + albedo / math.pi * (1 - (1 - nl) ** 5) * (1 - (1 - nv) ** 5)
    return np.where((nl > 0) & (nv > 0), f, 0.0)


def direct_radiance(optics, listed, seen):
    """The radiance each pixel sees under the projector's full, uniform light, its surface shaded
    by the NumPy materials (no shadows; NaN where the projector does not light the point or the
    surface turns from it), in the units of Mitsuba's emitter here (pi per unit of intensity).
    seen: the Hits of the objects' Mitsuba scene."""
    towards = optics.projector_centre - seen.points
    distance = np.linalg.norm(towards, axis=-1)
    l = towards / distance[..., None]
    v = -seen.points / np.linalg.norm(seen.points, axis=-1, keepdims=True)
    n = seen.normals
    pixel = optics.projector_pixels(seen.points)
    p = optics.projector
    with np.errstate(invalid="ignore"):
        lit = ((pixel[..., 0] >= -0.5) & (pixel[..., 0] < p.width - 0.5)
               & (pixel[..., 1] >= -0.5) & (pixel[..., 1] < p.height - 0.5) & (_dot(n, l) > 0))
    radiance = np.full(seen.names.shape, np.nan)
    for index, obj in enumerate(listed):
        on = lit & (np.char.partition(seen.names.astype(str), "-")[..., 0] == f"object{index}")
        radiance[on] = (brdf(obj, n[on], l[on], v[on]) * math.pi * _dot(n[on], l[on])
                        / distance[on] ** 2)
    return radiance


def one_bounce_radiance(optics, listed, image, pixels, step_mm=1.0):
    """The groove's one bounce by quadrature: the radiance that face 1 sends each of the pixels
    (a boolean mask on it) of the light that face 0 receives from the projector showing image
    (uint8, (1, rows, columns)), face 0 shaded by the NumPy material towards face 1's point and
    face 1 towards the camera; Mitsuba's units. The two faces of a concave groove see each
    other whole, and the projector sees face 0 whole."""
    source, receiver = listed
    fold = np.asarray(source["point"], np.float64)
    n0 = np.asarray(source["normal"], np.float64) / np.linalg.norm(source["normal"])
    n1 = np.asarray(receiver["normal"], np.float64) / np.linalg.norm(receiver["normal"])
    along = np.cross(n0, n1)
    along /= np.linalg.norm(along)
    away = np.cross(along, n0)  # in face 0, from the fold away from face 1
    if away @ n1 < 0:
        away = -away
    s, t = np.meshgrid(np.arange(step_mm / 2, 400, step_mm), np.arange(-300, 300, step_mm))
    points = fold + s[..., None] * away + t[..., None] * along
    pixel = np.floor(optics.projector_pixels(points) + 0.5).astype(np.int64)
    p = optics.projector
    inside = ((pixel[..., 0] >= 0) & (pixel[..., 0] < p.width)
              & (pixel[..., 1] >= 0) & (pixel[..., 1] < p.height))
    pattern = np.zeros(points.shape[:2])
    pattern[inside] = image[0][pixel[..., 1][inside], pixel[..., 0][inside]] / 255.0
    towards = optics.projector_centre - points
    distance = np.linalg.norm(towards, axis=-1)
    l0 = towards / distance[..., None]
    irradiance = math.pi * np.maximum(l0 @ n0, 0) / distance ** 2 * pattern
    lit = irradiance > 0
    points, l0, irradiance = points[lit], l0[lit], irradiance[lit]
    out = np.full(pixels.shape, np.nan)
    for v, u in zip(*np.nonzero(pixels)):
        ray = optics.rays[v, u]
        at = ray * ((fold @ n1) / (ray @ n1))
        between = points - at
        length = np.linalg.norm(between, axis=-1)
        w = between / length[..., None]  # from face 1's point towards face 0's
        sent = brdf(source, np.broadcast_to(n0, w.shape), l0, -w) * irradiance
        seen = brdf(receiver, np.broadcast_to(n1, w.shape), w, np.broadcast_to(-ray, w.shape))
        geometry = np.maximum(w @ n1, 0) * np.maximum(-(w @ n0), 0) / length ** 2
        out[v, u] = np.sum(seen * sent * geometry) * step_mm ** 2
    return out
