"""Shiny parts: a bin of polished steel brackets against the same bin in matte brackets, and a
dark rubber part beside a white plastic one, captured under the "patterns" fidelity.

    python examples/shiny_bin.py [output-folder]      (default: demo-output/)

A fringe projector measures a surface by the light it scatters back to the camera. A matte part
scatters some of the fringes' light towards the camera wherever it is lit. Polished metal
scatters almost none of it, except in a highlight, where it sends back the projector's light as
a mirror would and saturates the sensor; elsewhere it shows the camera whatever it mirrors, and
where that is another lit surface, the camera reads that surface's stripes instead of its own
and the point lands in the wrong place.

The bracket is made here with NumPy: two 40 x 30 mm plates, 3 mm thick, at right angles, with a
triangular gusset in the middle of the inside corner, written as a binary STL (into a temporary
folder: the output folder receives only the pictures). Twelve of them lie in a matte grey bin on
a table, in the three ways such a bracket rests (one plate flat, on its side, or as a tent on the
plates' ends), turned about the vertical, one per cell of a 4 x 3 grid.
An X1 (640 x 512, "patterns" fidelity, noise on) hangs 520 mm above the bin's floor. The brackets
are captured matte (diffuse, albedo 0.6) and polished steel of roughness 0.05 and 0.3, each
under Normal, Robust, AntiInterReflection and an HDR capture (Normal with the exposures that
GetAutoHdrCaptureSetting picks). Against the scene's ground truth the script prints, per material
and capture, the share of the pixels that see a bracket which have a point, the share of those
points that are wrong (farther than 1 mm from the true surfaces that the pixels within 2 pixels
of it see), and the same two over the whole view.

The second scene is a dark rubber block (diffuse, albedo 0.03) beside a white plastic one (albedo
0.9 under a clear coat: plastic, roughness 0.2, specular 0.04): the exposure that suits the white
block (GetAutoCaptureSetting over it) leaves the rubber's fringes too weak, and HDR adds a long
exposure for it. The script prints the share measured on each block with that one exposure and
with HDR.

Pictures (Matplotlib, a development requirement: without it the figures are printed and no
picture drawn), into the folder:
- shiny_normal.png: matte against polished (roughness 0.05) under Normal: the 2-D image above,
  below it the pixels with a point (grey), the holes (black) and the wrong points (red);
- shiny_modes.png: the polished bin under each capture, the same way;
- shiny_hdr.png: the rubber and the plastic block with one exposure and with HDR.
"""

import os
import sys
import tempfile
from typing import NamedTuple

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions

import meshes
from pictures import pyplot

SEED = 11
RESOLUTION = {"width": 640, "height": 512}
MESH_FILE = "bracket_angle.stl"
# The bracket (mm): two LEG x WIDTH plates THICKNESS thick, meeting at right angles along an
# outer corner, and a gusset of legs GUSSET, THICKNESS thick, in the middle of the inside corner.
LEG, WIDTH, THICKNESS, GUSSET = 40.0, 30.0, 3.0, 15.0
# The bin: a grid of cells, one bracket each, its inside as large as the grid, walls WALL thick
# and WALL_HEIGHT high standing on a bottom WALL thick, on a table. The camera hangs CAMERA_HEIGHT
# above the bin's floor, looking straight down.
CELLS, CELL = (4, 3), 70.0
INSIDE = (CELLS[0] * CELL, CELLS[1] * CELL)
WALL, WALL_HEIGHT = 8.0, 60.0
CAMERA_HEIGHT = 520.0
BIN_ALBEDO, TABLE_ALBEDO = 0.4, 0.3
CLEARANCE = 3.0  # the least gap between a bracket's footprint and its cell's edge (mm)
PREFIX = "bracket-"

# What each bracket carries besides its pose, by material. Matte needs no "material" key: diffuse
# is the default.
MATERIALS = {
    "matte": {"albedo": 0.6},
    "steel r=0.05": {"material": {"type": "metal", "roughness": 0.05}},
    "steel r=0.3": {"material": {"type": "metal", "roughness": 0.3}},
}
MODES = ("Normal", "Robust", "AntiInterReflection", "HDR")
TOLERANCE = 1.0  # mm: a point farther than this from the true surfaces near its pixel is wrong
NEAR = 2  # pixels: how near

# The second scene: two blocks side by side on a grey table, their tops 450 mm below the camera.
BLOCKS = {
    "rubber": {"albedo": 0.03},
    "plastic": {"albedo": 0.9, "material": {"type": "plastic", "roughness": 0.2,
                                            "specular": 0.04}},
}
BLOCK_SIZE = (90.0, 120.0, 50.0)
BLOCK_GAP = 20.0


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


# --- the bracket ----------------------------------------------------------------------------


def angle_bracket():
    """The bracket's triangles (n, 3, 3): the L of the two plates across its width (along y,
    centred on 0), its outer corner on the y axis, one plate along +x and one along +z, and the
    gusset in the inside corner. The gusset's two faces that lie on the plates are left out:
    nothing sees them."""
    leg, width, t, g = LEG, WIDTH, THICKNESS, GUSSET
    # The L's outline (x, z), counter-clockwise seen from -y.
    outline = np.array([[0, 0], [leg, 0], [leg, t], [t, t], [t, leg], [0, leg]], float)
    faces = []
    for i in range(len(outline)):
        (x0, z0), (x1, z1) = outline[i], outline[(i + 1) % len(outline)]
        faces.append(meshes.facing(meshes.rectangle(
            [(x0, 0, z0), (x1, 0, z1), (x1, width, z1), (x0, width, z0)]), (z1 - z0, 0, x0 - x1)))
    # The ends: the L fanned from its outer corner, which sees every other corner.
    for y, outward in ((0.0, (0, -1, 0)), (width, (0, 1, 0))):
        corners = np.insert(outline, 1, y, axis=1)
        fan = np.array([[corners[0], corners[k], corners[k + 1]] for k in range(1, 5)])
        faces.append(meshes.facing(fan, outward))
    # The gusset: its sloping face and its two triangular ends.
    y0, y1 = (width - t) / 2, (width + t) / 2
    faces.append(meshes.facing(meshes.rectangle(
        [(t + g, y0, t), (t, y0, t + g), (t, y1, t + g), (t + g, y1, t)]), (1, 0, 1)))
    for y, outward in ((y0, (0, -1, 0)), (y1, (0, 1, 0))):
        faces.append(meshes.facing([[(t, y, t), (t + g, y, t), (t, y, t + g)]], outward))
    return np.concatenate(faces) - (0.0, width / 2, 0.0)


# --- poses ----------------------------------------------------------------------------------


def quaternion(axis, angle):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    return np.array([np.cos(angle / 2), *(np.sin(angle / 2) * axis)])


def multiply(p, q):
    """The quaternion of turning by q, then by p."""
    w0, v0, w1, v1 = p[0], p[1:], q[0], q[1:]
    return np.array([w0 * w1 - v0 @ v1, *(w0 * v1 + w1 * v0 + np.cross(v0, v1))])


def rotation_vector(q):
    sine = np.linalg.norm(q[1:])
    return q[1:] * (2 * np.arctan2(sine, q[0]) / sine) if sine > 0 else np.zeros(3)


def matrix(vector):
    """The rotation matrix of a rotation vector (Rodrigues)."""
    angle = np.linalg.norm(vector)
    if angle == 0:
        return np.eye(3)
    k = np.asarray(vector) / angle
    cross = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + np.sin(angle) * cross + (1 - np.cos(angle)) * cross @ cross


# The ways the bracket rests on a floor, as turns of its own frame: one plate flat and the other
# upright; on its side (the L's outline flat); a tent on the plates' ends, the outer corner up.
RESTING = (quaternion((0, 0, 1), 0.0), quaternion((1, 0, 0), np.pi / 2),
           quaternion((0, 1, 0), 3 * np.pi / 4))


def bracket_poses(rng, triangles):
    """One pose per cell of the bin, cycling through the resting ways, each turned about the
    vertical at random (drawn again until its footprint fits its cell), resting on the floor
    (z = 0): (rotation vectors (n, 3), translations (n, 3)), scene frame, mm."""
    corners = np.unique(triangles.reshape(-1, 3), axis=0)
    vectors, translations = [], []
    for row in range(CELLS[1]):
        for column in range(CELLS[0]):
            centre = np.array([(column + 0.5) * CELL - INSIDE[0] / 2,
                               (row + 0.5) * CELL - INSIDE[1] / 2])
            resting = RESTING[(row * CELLS[0] + column) % len(RESTING)]
            while True:
                turn = multiply(quaternion((0, 0, 1), rng.uniform(0, 2 * np.pi)), resting)
                vector = rotation_vector(turn)
                turned = corners @ matrix(vector).T
                low, high = turned.min(axis=0), turned.max(axis=0)
                if np.all(high[:2] - low[:2] <= CELL - 2 * CLEARANCE):
                    break
            room = (CELL - 2 * CLEARANCE - (high[:2] - low[:2])) / 2
            spot = centre - (low[:2] + high[:2]) / 2 + rng.uniform(-room, room)
            vectors.append(vector)
            translations.append([spot[0], spot[1], -low[2]])
    return np.array(vectors), np.array(translations)


# --- scenes ---------------------------------------------------------------------------------


def table(height=-WALL):
    return {"type": "plane", "name": "table", "point": [0, 0, height], "normal": [0, 0, 1],
            "albedo": TABLE_ALBEDO}


def bin_objects():
    """The bin (its bottom, whose top is the floor at z = 0, and four walls) on the table."""
    return meshes.bin_boxes(INSIDE, WALL, WALL_HEIGHT, BIN_ALBEDO) + [table()]


def looking_down(serial, objects, resolution, height=CAMERA_HEIGHT, seed=SEED):
    """An X1 under the "patterns" fidelity, height above z = 0 looking straight down."""
    # p_scene = R p_camera + t: a half turn about x points the camera's z (forward) down.
    return {"model": "X1", "serial": serial, "resolution": resolution, "time_scale": 0,
            "fidelity": "patterns",
            "pose": {"rotation": [np.pi, 0, 0], "translation": [0, 0, height]},
            "scene": {"seed": seed, "noise": True, "objects": objects}}


def bin_device(serial, mesh_file, material, resolution=RESOLUTION, seed=SEED):
    """The bin of brackets, each carrying MATERIALS[material], seen by its own X1. mesh_file:
    the bracket's STL, a path whole or relative to the working directory."""
    vectors, translations = bracket_poses(np.random.default_rng(seed), angle_bracket())
    brackets = [{"type": "mesh", "file": mesh_file, "units": "mm", "name": f"{PREFIX}{i:02d}",
                 "rotation": [float(v) for v in vector],
                 "translation": [float(v) for v in translation], **MATERIALS[material]}
                for i, (vector, translation) in enumerate(zip(vectors, translations))]
    return looking_down(serial, bin_objects() + brackets, resolution, seed=seed)


def blocks_device(serial, resolution=RESOLUTION, seed=SEED):
    """The rubber and the plastic block side by side on the table, seen from above."""
    x = (BLOCK_SIZE[0] + BLOCK_GAP) / 2
    blocks = [{"type": "box", "name": name, "center": [side * x, 0, BLOCK_SIZE[2] / 2],
               "size": list(BLOCK_SIZE), **keys}
              for (name, keys), side in zip(BLOCKS.items(), (-1, 1))]
    return looking_down(serial, blocks + [table(0.0)], resolution,
                        height=450.0 + BLOCK_SIZE[2], seed=seed)


# --- capturing ------------------------------------------------------------------------------


class Taken(NamedTuple):
    """One capture: its point map (h, w, 3) and 2-D image (h, w, 3, BGR), copies; the ground
    truth; the exposures (ms) it took; the camera's focal length (pixels); the pixels that
    saturate in every exposure (some pattern image reaches 255)."""
    points: np.ndarray
    image: np.ndarray
    truth: qob_emulator.GroundTruth
    exposures: tuple
    focal: float
    saturated: np.ndarray


def options(mode):
    """Capture options of a mode: its default settings, one exposure."""
    found = X1_CaptureOptions()
    found.capture_mode = getattr(PyQOB, "CaptureMode_" + mode)
    return found


def exposures(found):
    if found.hdr_exposure_times:
        return tuple(found.GetHDRExposureTimeContent(i) for i in range(found.hdr_exposure_times))
    return (found.exposure_time_3d,)


def auto_hdr(camera, roi=None):
    """Normal with the exposures the SDK picks for the view (or the ROI)."""
    ok, found = (camera.GetAutoHdrCaptureSetting(options("Normal")) if roi is None else
                 camera.GetAutoHdrCaptureSetting(options("Normal"), roi))
    if not ok:
        fail("GetAutoHdrCaptureSetting")
    return found


def auto_single(camera, roi):
    """Normal with the one exposure the SDK picks for the ROI."""
    ok, found = camera.GetAutoCaptureSetting(options("Normal"), roi)
    if not ok:
        fail("GetAutoCaptureSetting")
    return found


def take(camera, serial, found):
    if not camera.Capture(found):
        fail(f"Capture of {serial}")
    ok, camera_matrix, _ = camera.GetIntrinsicParameters()
    if not ok:
        fail("GetIntrinsicParameters")
    return Taken(np.array(camera.GetPointMap()), np.array(camera.GetImage()),
                 qob_emulator.ground_truth(serial), exposures(found), float(camera_matrix[0]),
                 saturated(serial))


def saturated(serial):
    """The pixels where, in each exposure of the last capture, some pattern image reaches 255."""
    found = qob_emulator.pattern_images(serial)
    per_image = np.array([p.exposure for p in found.patterns])
    return np.logical_and.reduce([(found.images[0, per_image == e] == 255).any(axis=0)
                                  for e in np.unique(per_image)])


def open_camera(serial):
    camera = X1.Create(PyQOB.SystemFindDevice(serial))
    if not camera.IsValid() or not camera.Open():
        X1.Destroy(camera)
        fail("opening " + serial)
    return camera


def capture_modes(serial, modes=MODES):
    """{mode: Taken} of the device, one capture per mode ("HDR": auto_hdr over the view)."""
    camera = open_camera(serial)
    try:
        return {mode: take(camera, serial, auto_hdr(camera) if mode == "HDR" else options(mode))
                for mode in modes}
    finally:
        X1.Destroy(camera)


def bounding_roi(mask):
    """The ROI around the pixels of a mask, widened to the sensor's ROI steps."""
    rows, columns = np.nonzero(mask)
    x, y = columns.min() // 8 * 8, rows.min() // 2 * 2
    width = -(-(columns.max() + 1 - x) // 16) * 16
    height = -(-(rows.max() + 1 - y) // 4) * 4
    return PyQOB.ROI(int(x), int(y), int(width), int(height))


def capture_blocks(serial):
    """{"one exposure": Taken, "HDR": Taken}: Normal with the exposure the SDK picks for the
    plastic block alone, and Normal with the exposures it picks for both blocks."""
    camera = open_camera(serial)
    try:
        first = take(camera, serial, options("Normal"))  # where the blocks are: the truth
        index = first.truth.object_index
        plastic = bounding_roi(index == first.truth.names.index("plastic"))
        both = bounding_roi(np.isin(index, [first.truth.names.index(n) for n in BLOCKS]))
        return {"one exposure": take(camera, serial, auto_single(camera, plastic)),
                "HDR": take(camera, serial, auto_hdr(camera, both))}
    finally:
        X1.Destroy(camera)


# --- measuring ------------------------------------------------------------------------------


def nearest_truth(points, truth, focal, near=NEAR):
    """Per pixel, the distance (mm) from its point to the nearest true surface that the pixels
    within near of it see (a (2 near + 1)^2 window); inf where they see none, NaN where there is
    no point. Each pixel sees a patch of its surface: the disc about its true point in the plane
    of its true normal, as wide as the pixel's footprint there (half a pixel of range / focal
    each way, stretched by the slant). On a surface the camera sees obliquely the true points of
    neighbouring pixels lie millimetres apart, and a point measured between them is still on the
    surface."""
    height, width = points.shape[:2]
    along = truth.points / np.linalg.norm(truth.points, axis=2, keepdims=True)  # the pixels' rays
    slant = np.maximum(np.abs(np.sum(along * truth.normals, axis=2)), 0.05)
    radius = 0.5 * np.linalg.norm(truth.points, axis=2) / focal / slant

    def padded(a):
        wide = ((near, near), (near, near)) + ((0, 0),) * (a.ndim - 2)
        return np.pad(a, wide, constant_values=np.nan)

    centres, normals, radii = padded(truth.points), padded(truth.normals), padded(radius)
    nearest = np.full((height, width), np.inf)
    for dy in range(2 * near + 1):
        for dx in range(2 * near + 1):
            window = (slice(dy, dy + height), slice(dx, dx + width))
            offset = points - centres[window]
            across = np.abs(np.sum(offset * normals[window], axis=2))
            sideways = np.sqrt(np.maximum(np.sum(offset ** 2, axis=2) - across ** 2, 0.0))
            distance = np.hypot(across, np.maximum(sideways - radii[window], 0.0))
            nearest = np.fmin(nearest, distance)
    return np.where(np.isfinite(points[..., 2]), nearest, np.nan)


class Share(NamedTuple):
    """Of some pixels: how many, how many have a point, how many of those are wrong, and how
    many saturate in every exposure."""
    pixels: int
    measured: int
    wrong: int
    saturated: int

    @property
    def measured_share(self):
        return self.measured / self.pixels if self.pixels else float("nan")

    @property
    def saturated_share(self):
        return self.saturated / self.pixels if self.pixels else float("nan")

    @property
    def wrong_share(self):
        return self.wrong / self.measured if self.measured else float("nan")


def wrong_points(taken):
    """The pixels whose point lies farther than TOLERANCE from the true surfaces near it."""
    with np.errstate(invalid="ignore"):
        return nearest_truth(taken.points, taken.truth, taken.focal) > TOLERANCE  # NaN: no point


def share(taken, pixels):
    measured = np.isfinite(taken.points[..., 2])
    wrong = wrong_points(taken)
    return Share(int(pixels.sum()), int((pixels & measured).sum()), int((pixels & wrong).sum()),
                 int((pixels & taken.saturated).sum()))


def object_pixels(truth, names):
    """The pixels whose ground truth is an object named in names, or starting with a name that
    ends with "-" (a prefix)."""
    chosen = [i for i, name in enumerate(truth.names)
              if name in names or any(n.endswith("-") and name.startswith(n) for n in names)]
    return np.isin(truth.object_index, chosen)


def bracket_share(taken):
    return share(taken, object_pixels(taken.truth, [PREFIX]))


def block_share(taken, name):
    return share(taken, object_pixels(taken.truth, [name]))


def view_share(taken):
    return share(taken, np.ones(taken.points.shape[:2], bool))


# --- drawing --------------------------------------------------------------------------------


def grey(image):
    """The 2-D image (BGR) as RGB floats 0 to 1."""
    return image[..., ::-1] / 255.0


def outcome(taken, dim_outside=None):
    """RGB picture of a capture's points: grey where a pixel has a point, black a hole, red a
    wrong point; pixels outside dim_outside (a mask) at a third of their shade."""
    measured = np.isfinite(taken.points[..., 2])
    picture = np.where(measured[..., None], 0.72, 0.0) * np.ones(3)
    picture[wrong_points(taken)] = (0.9, 0.05, 0.05)
    if dim_outside is not None:
        picture[~dim_outside] *= 0.35
    return picture


def around(mask, margin=12):
    """The slices of the rows and columns around the pixels of a mask, margin pixels wider."""
    rows, columns = np.nonzero(mask)
    return (slice(max(rows.min() - margin, 0), rows.max() + margin + 1),
            slice(max(columns.min() - margin, 0), columns.max() + margin + 1))


def draw_panels(plt, panels, columns, crop, path, title):
    """Pictures in rows of columns, each cut to crop (a pair of slices): panels a list of
    (heading, RGB picture, caption)."""
    rows = -(-len(panels) // columns)
    height, width = (s.stop - s.start for s in crop)
    side = 3.4 * width / max(width, 1.2 * height)
    figure, axes = plt.subplots(rows, columns, dpi=100, squeeze=False,
                                figsize=(side * columns + 0.3, (side * height / width + 0.65)
                                         * rows + 0.4))
    for axis, (heading, picture, caption) in zip(axes.flat, panels):
        axis.imshow(picture[crop], interpolation="nearest")
        axis.set_xticks([])
        axis.set_yticks([])
        axis.set_title(heading, fontsize="medium")
        axis.set_xlabel(caption, fontsize="small")
    for axis in axes.flat[len(panels):]:
        axis.axis("off")
    figure.suptitle(title)
    figure.tight_layout()
    figure.canvas.draw()
    pixels = np.asarray(figure.canvas.buffer_rgba())[..., :3]
    plt.close(figure)
    # 256 colours hold a page of grey images and a few marks, at half the file of full colour.
    from PIL import Image  # Matplotlib's own requirement
    Image.fromarray(pixels).quantize(256).save(path, optimize=True)
    print("wrote", path)


def caption(figures):
    return (f"brackets: {100 * figures.measured_share:.1f} % measured, "
            f"{100 * figures.wrong_share:.2f} % wrong")


def block_shares(taken, digits=1):
    return ", ".join(f"{name} {100 * block_share(taken, name).measured_share:.{digits}f} %"
                     for name in BLOCKS)


def milliseconds(taken):
    return " + ".join(str(t) for t in taken.exposures) + " ms"


def draw(plt, found, blocks, output):
    """Writes shiny_normal.png, shiny_modes.png and shiny_hdr.png into output."""
    shiny = "steel r=0.05"
    normal = [found[material]["Normal"] for material in ("matte", shiny)]
    on_brackets = object_pixels(normal[0].truth, [PREFIX])
    crop = around(on_brackets)
    headings = ["matte (albedo 0.6)", "polished steel (roughness 0.05)"]
    panels = [(heading, grey(taken.image), "2-D image")
              for heading, taken in zip(headings, normal)]
    panels += [("", outcome(taken, on_brackets), caption(bracket_share(taken)))
               for taken in normal]
    draw_panels(plt, panels, 2, crop, os.path.join(output, "shiny_normal.png"),
                "Normal: points (grey), holes (black), wrong points (red)")
    panels = [(f"{mode} ({milliseconds(taken)})", outcome(taken, on_brackets),
               caption(bracket_share(taken))) for mode, taken in found[shiny].items()]
    draw_panels(plt, panels, 2, crop, os.path.join(output, "shiny_modes.png"),
                "Polished steel (roughness 0.05) by capture")
    first = next(iter(blocks.values()))
    on_blocks = object_pixels(first.truth, list(BLOCKS))
    panels = [("2-D image", grey(first.image), "rubber (left), plastic (right)")]
    panels += [(f"{label} ({milliseconds(taken)})", outcome(taken, on_blocks),
                block_shares(taken, 0) + " measured") for label, taken in blocks.items()]
    draw_panels(plt, panels, 3, around(on_blocks, 40), os.path.join(output, "shiny_hdr.png"),
                "Dark rubber beside white plastic, Normal")


# --- the run --------------------------------------------------------------------------------


def print_table(found):
    print("of the pixels that see a bracket, and of the whole view: the share saturated in every "
          "exposure, the share")
    print(f"with a point (measured), and of the points the share wrong (> {TOLERANCE:g} mm from "
          f"the true surfaces within {NEAR} px):")
    print(f"  {'material':14s}{'capture':21s}{'exposures':>17s}{'brackets: saturated':>21s}"
          f"{'measured':>10s}{'wrong':>8s}{'view: measured':>16s}{'wrong':>8s}")
    for material, captures in found.items():
        for mode, taken in captures.items():
            on, view = bracket_share(taken), view_share(taken)
            print(f"  {material:14s}{mode:21s}{milliseconds(taken):>17s}"
                  f"{100 * on.saturated_share:20.1f}%{100 * on.measured_share:9.1f}%"
                  f"{100 * on.wrong_share:7.2f}%{100 * view.measured_share:15.1f}%"
                  f"{100 * view.wrong_share:7.2f}%")


def print_blocks(found):
    print("shares of each block's pixels with a point:")
    for label, taken in found.items():
        print(f"  {label:14s}{milliseconds(taken):>18s}  {block_shares(taken)}")


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(output, exist_ok=True)
    serials = {material: f"QX1-SHINY-{i:02d}" for i, material in enumerate(MATERIALS)}
    blocks_serial = "QX1-SHINY-HDR"
    # The mesh goes to a folder of its own, not the output: the documentation's pictures are
    # written straight beside its page.
    with tempfile.TemporaryDirectory() as folder:
        mesh_path = os.path.join(folder, MESH_FILE)
        meshes.write_stl(mesh_path, angle_bracket())
        if not PyQOB.SystemInit():
            fail("SystemInit")
        try:
            qob_emulator.configure([bin_device(serial, mesh_path, material)
                                    for material, serial in serials.items()]
                                   + [blocks_device(blocks_serial)])
            found = {material: capture_modes(serial) for material, serial in serials.items()}
            blocks = capture_blocks(blocks_serial)
        finally:
            PyQOB.SystemShutdown()

    print_table(found)
    print_blocks(blocks)

    plt = pyplot()
    if plt is None:
        print("Matplotlib is missing (pip install matplotlib): no pictures drawn")
        return
    draw(plt, found, blocks, output)


if __name__ == "__main__":
    main()
