"""Bin picking: twenty L-brackets heaped in a bin, captured from above, each point labelled with
the bracket it lies on.

    python examples/bin_picking.py [output-folder]      (default: demo-output/)

The bracket is made here with NumPy (examples/meshes.py: two plates at right angles with a hole
through one) and written as bracket.stl. Twenty copies of it fall one by one into a bin at random
orientations and spots over its floor, each stopping where it would first come within a
millimetre of one already there, or of the floor; of eight drops per bracket the lowest stays,
as a heap settles, so they lie in a loose heap without touching (a drop that would hit a wall is
drawn again). All twenty name the one file, which the emulator loads once. An X1 hangs above the
bin, looking down into it, and captures once.

Against the emulator the scene's ground truth names the object behind every pixel, so the script
can say which bracket each point lies on and how much of each bracket the capture measured: it
prints, per bracket, its measured pixels (a valid point) out of the pixels it covers. It writes
into the folder:
- bracket.stl, the mesh; bin_picking.json, the emulator configuration of the scene, which names
  the mesh by its file name (QOB_EMULATOR_CONFIG=<folder>/bin_picking.json makes it the device
  that SystemInit lists);
- bin_points.ply, the point cloud, each bracket in its own colour and the bin grey;
- bin_labels.png, the ground truth's labels: each bracket's pixels in its colour, the bin's grey,
  black where the camera sees nothing;
- bin_picking.png, the point cloud drawn as render_point_cloud.py draws it.
"""

import json
import os
import sys

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import X1, X1_CaptureOptions

import meshes
from pictures import SdkImage, palette, save_image
from render_point_cloud import read_ply, render

SERIAL = "QX1-BIN-0001"
SEED = 17
COUNT = 20
PREFIX = "bracket-"  # of the brackets' names: bracket-00, bracket-01, ...
# The bin, in the scene frame (millimetres, z up, its floor at z = 0): the inside's length along
# x and width along y, the walls' thickness and height.
INSIDE, WALL, WALL_HEIGHT = (300.0, 230.0), 8.0, 100.0
# The X1 hangs this high above the floor, looking straight down: the floor lies near the far end
# of its working distance (300 to 600 mm), the walls' tops at 460 mm.
CAMERA_HEIGHT = 560.0
CLEARANCE = 1.0  # the least gap between two brackets, or a bracket and the bin (mm)
TRIES = 8  # drops per bracket, of which the lowest stays
SAMPLE_SPACING = 1.5  # of the points on a bracket's surface that the collision tests use (mm)
BIN_GREY = (128, 128, 128)
# bin_picking.png's viewpoint, turned from the camera's less than render_point_cloud.py's own:
# a cloud seen from one side shows the floor the camera could not see behind each bracket.
VIEW = {"yaw": -10.0, "pitch": 15.0}


def fail(what):
    raise SystemExit(f"{what} failed: {PyQOB.GetLastError()} {PyQOB.GetLastErrorMessage()}")


# --- the heap -------------------------------------------------------------------------------


def bracket_boxes():
    """The bracket's solid (the hole left filled, which only keeps brackets a little further
    apart) as two boxes in the mesh's frame: (centre, half sizes) of the base and the upright."""
    length, width, height, t = (meshes.BASE_LENGTH, meshes.WIDTH, meshes.UPRIGHT_HEIGHT,
                                meshes.THICKNESS)
    return [(np.array([0.0, 0.0, (t - height) / 2]), np.array([length, width, t]) / 2),
            (np.array([(t - length) / 2, 0.0, 0.0]), np.array([t, width, height]) / 2)]


def surface_samples():
    """Points at most SAMPLE_SPACING apart over the surfaces of the bracket's boxes, corners and
    edges included. Two solids that overlap have a surface point of one inside the other."""
    points = []
    for centre, half in bracket_boxes():
        axes = [np.linspace(-h, h, int(np.ceil(2 * h / SAMPLE_SPACING)) + 1) for h in half]
        grid = np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1).reshape(-1, 3)
        on_surface = np.any(np.isclose(np.abs(grid), half), axis=1)
        points.append(centre + grid[on_surface])
    return np.concatenate(points)


def random_rotation(rng):
    """A rotation drawn uniformly: (matrix, rotation vector), from a random unit quaternion."""
    q = rng.normal(size=4)
    w, x, y, z = q = q / np.linalg.norm(q) * np.sign(q[0] or 1.0)
    matrix = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                       [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                       [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])
    sine = np.linalg.norm(q[1:])
    vector = q[1:] * (2 * np.arctan2(sine, w) / sine) if sine > 0 else np.zeros(3)
    return matrix, vector


def heights_inside(origins, direction, half):
    """For points origins + h * direction in a box's frame (centred, half sizes half): per point
    the interval (low, high) of h that has it inside the box, empty where low > high."""
    with np.errstate(divide="ignore", invalid="ignore"):
        ends = np.stack([(-half - origins) / direction, (half - origins) / direction])
    always = np.abs(origins) <= half  # for an axis the motion does not move along
    low = np.where(direction == 0, np.where(always, -np.inf, np.inf), ends.min(axis=0))
    high = np.where(direction == 0, np.where(always, np.inf, -np.inf), ends.max(axis=0))
    return low.max(axis=1), high.min(axis=1)


def rest_height(samples, rotation, spot, placed, reach):
    """The height of its centre at which a bracket turned by rotation, dropped from high above
    spot, stops: where it first comes within CLEARANCE of a bracket already placed (a sample of
    either inside the other's boxes grown by CLEARANCE) or of the floor. Brackets further than
    reach across are passed by."""
    turned = samples @ rotation.T
    height = CLEARANCE - turned[:, 2].min()  # where it would touch the floor
    below = np.array([*spot, 0.0])
    for other_rotation, other_translation in placed:
        if np.linalg.norm(other_translation[:2] - spot) > reach:
            continue
        theirs = samples @ other_rotation.T + other_translation
        # As the height h goes: our samples in the other's frame, and the other's in ours.
        for origins, direction in (((turned + below - other_translation) @ other_rotation,
                                    other_rotation[2]),
                                   ((theirs - below) @ rotation, -rotation[2])):
            for centre, half in bracket_boxes():
                low, high = heights_inside(origins - centre, direction, half + CLEARANCE)
                if np.any(low <= high):
                    height = max(height, high[low <= high].max())
    return height


def place_brackets(rng, count=COUNT, tries=TRIES):
    """count bracket poses in the bin, none within CLEARANCE of another, of the floor or of a
    wall: (rotation vectors (count, 3), translations (count, 3)), scene frame, millimetres.
    Each bracket is dropped tries times, at random orientations and spots over the floor, and
    stays where it came to rest lowest, as a heap settles; a spot where it would meet a wall is
    drawn again."""
    samples = surface_samples()
    reach = 2 * np.linalg.norm(samples, axis=1).max() + CLEARANCE
    limit = np.array(INSIDE) / 2 - CLEARANCE
    placed, vectors = [], []
    while len(placed) < count:
        drops = []
        while len(drops) < tries:
            rotation, vector = random_rotation(rng)
            spot = rng.uniform(-limit, limit)
            if np.all(np.abs(samples @ rotation[:2].T + spot) <= limit):  # walls clear
                drops.append((rest_height(samples, rotation, spot, placed, reach), rotation,
                              vector, spot))
        height, rotation, vector, spot = min(drops, key=lambda d: d[0])
        placed.append((rotation, np.array([*spot, height])))
        vectors.append(vector)
    return np.array(vectors), np.array([t for _, t in placed])


# --- the emulated device ------------------------------------------------------------------


def bin_objects():
    """The bin: its bottom, whose top is the floor, and its four walls standing on it."""
    return meshes.bin_boxes(INSIDE, WALL, WALL_HEIGHT, 0.4)


def configuration(mesh_file, vectors, translations):
    """One X1 above the bin, looking down, and the brackets in it, all from one mesh file."""
    brackets = [{"type": "mesh", "file": mesh_file, "units": "mm", "name": f"{PREFIX}{i:02d}",
                 "rotation": [float(v) for v in vector],
                 "translation": [float(v) for v in translation]}
                for i, (vector, translation) in enumerate(zip(vectors, translations))]
    # p_scene = R p_camera + t: a half turn about x points the camera's z (forward) down.
    return [{"model": "X1", "serial": SERIAL, "time_scale": 0,
             "pose": {"rotation": [np.pi, 0, 0], "translation": [0, 0, CAMERA_HEIGHT]},
             "scene": {"seed": SEED, "noise": True, "objects": bin_objects() + brackets}}]


def capture_options():
    options = X1_CaptureOptions()
    options.calc_normal = True  # for the shading of bin_picking.png
    return options


# --- labels ---------------------------------------------------------------------------------


def label_colours(truth):
    """BGR image of the ground truth's object per pixel: each bracket in its palette colour, the
    bin grey, black where no object."""
    brackets = [i for i, name in enumerate(truth.names) if name.startswith(PREFIX)]
    table = np.zeros((len(truth.names) + 1, 3), np.uint8)  # the last row for index -1
    table[:len(truth.names)] = BIN_GREY
    table[brackets] = palette(len(brackets))
    return table[truth.object_index]


def measured_per_bracket(truth, points):
    """(name, pixels with a valid point, pixels it covers) per bracket."""
    valid = np.isfinite(points[:, :, 2])
    counts = []
    for index, name in enumerate(truth.names):
        if name.startswith(PREFIX):
            covered = truth.object_index == index
            counts.append((name, int((covered & valid).sum()), int(covered.sum())))
    return counts


# --- the run --------------------------------------------------------------------------------


def capture(output):
    """Captures with the bin's X1 and writes bin_points.ply, coloured by the ground truth's
    labels; (the capture's points, its ground truth, the labels' colours)."""
    camera = X1.Create(PyQOB.SystemFindDevice(SERIAL))
    if not camera.IsValid():
        fail("X1.Create")
    try:
        if not camera.Open() or not camera.Capture(capture_options()):
            fail("capturing the bin")
        truth = qob_emulator.ground_truth(SERIAL)
        colours = label_colours(truth)
        with SdkImage(colours) as image:
            if not camera.GetPointMap().SaveWithImage(os.path.join(output, "bin_points.ply"),
                                                      image, PyQOB.Millimeter, True):
                fail("saving bin_points.ply")
        points = np.array(camera.GetPointMap())  # a copy: the camera's map ends with it
        camera.Close()
        return points, truth, colours
    finally:
        X1.Destroy(camera)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "demo-output"
    os.makedirs(output, exist_ok=True)

    mesh_path = os.path.join(output, "bracket.stl")
    meshes.write_stl(mesh_path, meshes.bracket())
    vectors, translations = place_brackets(np.random.default_rng(SEED))
    print(f"{COUNT} brackets heaped in the bin, their centres {translations[:, 2].min():.0f} to "
          f"{translations[:, 2].max():.0f} mm above its floor")
    with open(os.path.join(output, "bin_picking.json"), "w") as out:
        json.dump(configuration("bracket.stl", vectors, translations), out, indent=1)

    if not PyQOB.SystemInit():
        fail("SystemInit")
    try:
        # Once the system runs: SystemInit may load devices of its own. From Python the mesh's
        # file name is taken from the working directory, so it is given whole.
        qob_emulator.configure(configuration(os.path.abspath(mesh_path), vectors, translations))
        points, truth, colours = capture(output)
    finally:
        PyQOB.SystemShutdown()

    height, width = colours.shape[:2]
    print(f"captured {width} x {height}: {np.isfinite(points[:, :, 2]).sum()} valid points")
    print("pixels measured per bracket (a valid point) of those it covers:")
    for name, measured, covered in measured_per_bracket(truth, points):
        share = 100.0 * measured / covered if covered else 0.0
        print(f"  {name}  {measured:6d} of {covered:6d}  ({share:5.1f} %)")

    save_image(colours, os.path.join(output, "bin_labels.png"))
    save_image(render(*read_ply(os.path.join(output, "bin_points.ply")), **VIEW),
               os.path.join(output, "bin_picking.png"))
    for name in ("bracket.stl", "bin_picking.json", "bin_points.ply", "bin_labels.png",
                 "bin_picking.png"):
        print("wrote", os.path.join(output, name))


if __name__ == "__main__":
    main()
