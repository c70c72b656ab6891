"""Reads a generated data set back and checks it, on its own: from the files alone, with none of
the code that wrote them.

Per sample:
- the files are all there, with the shapes and types the format gives;
- the depth PNG decodes (value x depth_scale) to the point map's z within half a depth step,
  and is 0 exactly where the point map has no point;
- each instance's visible mask lies in its mask, no two visible masks share a pixel, and
  scene_gt_info's counts, boxes and visible fractions are those of the masks;
- every measured point of an instance's visible mask lies on that part's model, placed by
  cam_R_m2c and cam_t_m2c, within the capture's noise: nearly all points within OUTLIER_SIGMAS
  of the set's own noise (estimated robustly from the distances), or within NOISE_FREE_MM when
  the spec has no noise.
"""

import glob
import json
import os
import sys

import numpy as np

NOISE_FREE_MM = 1e-3
OUTLIER_SIGMAS = 6.0
OUTLIER_FLOOR_MM = 0.05  # below this, a distance is never an outlier
OUTLIER_SHARE = 0.05  # of an instance's points, at most, beyond the outlier distance (grazing
# faces, where little light returns, and depth edges are noisier than the set as a whole)
OUTLIER_COUNT = 3  # points beyond it that a small instance may have all the same
MEDIAN_SIGMAS = 2.0  # an instance's median distance at most: its pose is not off
REACH_MM = 2.0  # distances are measured exactly up to this; beyond, a point is far off


def _read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _read_png(path):
    from PIL import Image

    with Image.open(path) as image:
        if image.mode.startswith("I"):
            return np.array(image).astype(np.uint16)
        return np.array(image)


def load_models(out):
    import trimesh

    models = {}
    for path in sorted(glob.glob(os.path.join(out, "models", "obj_*.ply"))):
        mesh = trimesh.load(path, force="mesh", process=False)
        obj_id = int(os.path.basename(path)[4:10])
        models[obj_id] = MeshDistance(np.asarray(mesh.vertices, float)[np.asarray(mesh.faces)],
                                      REACH_MM)
    return models


def _segment_distance(p, a, b):
    ab = b - a
    length2 = (ab * ab).sum(-1)
    t = ((p - a) * ab).sum(-1) / np.where(length2 > 0, length2, 1.0)
    closest = a + np.clip(t, 0.0, 1.0)[..., None] * ab
    return np.linalg.norm(p - closest, axis=-1)


def point_triangle_distance(p, a, b, c):
    """Distances of points p to triangles (a, b, c), pair by pair (arrays of shape (k, 3)): to
    the plane where the point's foot lies inside, else to the nearest edge."""
    normal = np.cross(b - a, c - a)
    length = np.linalg.norm(normal, axis=-1, keepdims=True)
    normal = np.divide(normal, length, out=np.zeros_like(normal), where=length > 0)
    height = ((p - a) * normal).sum(-1)
    foot = p - height[:, None] * normal
    inside = length[:, 0] > 0
    for e0, e1 in ((a, b), (b, c), (c, a)):
        inside &= (np.cross(e1 - e0, foot - e0) * normal).sum(-1) >= 0
    edges = np.minimum(np.minimum(_segment_distance(p, a, b), _segment_distance(p, b, c)),
                       _segment_distance(p, c, a))
    return np.where(inside, np.abs(height), edges)


class MeshDistance:
    """Distances from points to a triangle mesh, exact up to reach: a point farther than reach
    from every triangle gets inf. Each triangle is filed in the cells of a grid that hold a
    point within reach of it (its centre within reach plus half the cell's diagonal); a point
    is measured against its cell's triangles only."""

    def __init__(self, triangles, reach, cell=None):
        self.triangles, self.reach = np.asarray(triangles, float), float(reach)
        low = self.triangles.min(axis=(0, 1)) - reach
        high = self.triangles.max(axis=(0, 1)) + reach
        self.cell = cell or max(reach / 2, float((high - low).max()) / 128)
        self.low = low
        self.shape = np.maximum(np.ceil((high - low) / self.cell).astype(np.int64), 1)
        first = np.floor((self.triangles.min(axis=1) - reach - low) / self.cell).astype(np.int64)
        last = np.floor((self.triangles.max(axis=1) + reach - low) / self.cell).astype(np.int64)
        first, last = np.clip(first, 0, self.shape - 1), np.clip(last, 0, self.shape - 1)
        keys, owners = [], []
        for t in range(len(self.triangles)):
            ranges = [np.arange(first[t, k], last[t, k] + 1) for k in range(3)]
            cells = np.stack(np.meshgrid(*ranges, indexing="ij"), axis=-1).reshape(-1, 3)
            centres = low + (cells + 0.5) * self.cell
            corners = np.broadcast_to(self.triangles[t], (len(cells), 3, 3))
            near = point_triangle_distance(centres, corners[:, 0], corners[:, 1], corners[:, 2])
            cells = cells[near <= reach + self.cell * np.sqrt(3) / 2]
            keys.append(np.ravel_multi_index(cells.T, self.shape))
            owners.append(np.full(len(cells), t))
        keys, owners = np.concatenate(keys), np.concatenate(owners)
        order = np.argsort(keys, kind="stable")
        self.keys, self.owners = keys[order], owners[order]

    def __call__(self, points):
        points = np.asarray(points, float)
        best = np.full(len(points), np.inf)
        index = np.floor((points - self.low) / self.cell).astype(np.int64)
        inside = np.all((index >= 0) & (index < self.shape), axis=1)
        where = np.flatnonzero(inside)
        keys = np.ravel_multi_index(index[inside].T, self.shape)
        start = np.searchsorted(self.keys, keys, side="left")
        count = np.searchsorted(self.keys, keys, side="right") - start
        for first in range(0, len(where), 100_000):
            span = slice(first, first + 100_000)
            n = count[span]
            point = np.repeat(where[span], n)
            offset = np.arange(n.sum()) - np.repeat(np.cumsum(n) - n, n)
            triangle = self.owners[np.repeat(start[span], n) + offset]
            t = self.triangles[triangle]
            distance = point_triangle_distance(points[point], t[:, 0], t[:, 1], t[:, 2])
            has = n > 0  # the pairs come grouped by point, in order
            starts = (np.cumsum(n) - n)[has]
            if len(starts):
                best[where[span][has]] = np.minimum.reduceat(distance, starts)
        best[best > self.reach] = np.inf
        return best


def _bbox(mask):
    rows, columns = np.flatnonzero(mask.any(axis=1)), np.flatnonzero(mask.any(axis=0))
    if len(rows) == 0:
        return [-1, -1, -1, -1]
    return [int(columns[0]), int(rows[0]), int(columns[-1] - columns[0] + 1),
            int(rows[-1] - rows[0] + 1)]


class SampleCheck:
    """The problems found in one scene folder, and the distances of its points to the models."""

    def __init__(self, folder, models):
        self.folder, self.models = folder, models
        self.problems, self.distances = [], []

    def fail(self, text):
        self.problems.append(f"{os.path.basename(self.folder)}: {text}")

    def run(self):
        f = self.folder
        try:
            camera = _read_json(os.path.join(f, "scene_camera.json"))["0"]
            gt = _read_json(os.path.join(f, "scene_gt.json"))["0"]
            info = _read_json(os.path.join(f, "scene_gt_info.json"))["0"]
            rgb = _read_png(os.path.join(f, "rgb", "000000.png"))
            depth = _read_png(os.path.join(f, "depth", "000000.png"))
            points = np.load(os.path.join(f, "points", "000000.npy"))
        except (OSError, KeyError, ValueError) as e:
            self.fail(f"unreadable: {e}")
            return self
        height, width = depth.shape
        if rgb.shape != (height, width, 3) or points.shape != (height, width, 3):
            self.fail(f"shapes differ: rgb {rgb.shape}, depth {depth.shape}, points {points.shape}")
            return self
        if len(gt) != len(info):
            self.fail(f"{len(gt)} poses but {len(info)} infos")
            return self
        self.check_depth(depth, points, camera["depth_scale"])
        labels = []
        for instance in range(len(gt)):
            name = f"000000_{instance:06d}.png"
            try:
                labels.append((_read_png(os.path.join(f, "mask", name)) > 0,
                               _read_png(os.path.join(f, "mask_visib", name)) > 0))
            except OSError as e:
                self.fail(f"instance {instance}: {e}")
                return self
        self.check_masks(labels, info, np.isfinite(points[:, :, 2]))
        self.check_points(gt, labels, points)
        return self

    def check_depth(self, depth, points, scale):
        z = points[:, :, 2].astype(float)
        valid = np.isfinite(z)
        if np.any(depth[~valid] != 0):
            self.fail("depth is not 0 where the point map has no point")
        if np.any(depth[valid] == 0):
            self.fail("depth is 0 where the point map has a point")
        error = np.abs(depth[valid] * scale - z[valid])
        if error.size and error.max() > scale / 2 + 1e-4:
            self.fail(f"depth PNG differs from the point map's z by up to {error.max():.4f} mm "
                      f"(depth_scale {scale})")

    def check_masks(self, labels, info, valid):
        taken = np.zeros(valid.shape, bool)
        for instance, ((mask, visible), entry) in enumerate(zip(labels, info)):
            if np.any(visible & ~mask):
                self.fail(f"instance {instance}: visible pixels outside its mask")
            if np.any(visible & taken):
                self.fail(f"instance {instance}: visible where another instance is")
            taken |= visible
            expected = {"bbox_obj": _bbox(mask), "bbox_visib": _bbox(visible),
                        "px_count_all": int(mask.sum()), "px_count_visib": int(visible.sum()),
                        "px_count_valid": int((mask & valid).sum())}
            for key, value in expected.items():
                if entry.get(key) != value:
                    self.fail(f"instance {instance}: {key} is {entry.get(key)}, the masks say "
                              f"{value}")
            fraction = expected["px_count_visib"] / max(expected["px_count_all"], 1)
            if abs(entry.get("visib_fract", -1) - fraction) > 1e-9:
                self.fail(f"instance {instance}: visib_fract {entry.get('visib_fract')}, the "
                          f"masks say {fraction}")

    def check_points(self, gt, labels, points):
        for instance, (pose, (_, visible)) in enumerate(zip(gt, labels)):
            distance = self.models.get(pose["obj_id"])
            if distance is None:
                self.fail(f"instance {instance}: no model for obj_id {pose['obj_id']}")
                continue
            measured = points[visible].astype(float)
            measured = measured[np.isfinite(measured[:, 2])]
            if len(measured) == 0:
                continue
            rotation = np.array(pose["cam_R_m2c"], float).reshape(3, 3)
            translation = np.array(pose["cam_t_m2c"], float)
            in_model = (measured - translation) @ rotation  # R^T (p - t), row by row
            self.distances.append((instance, distance(in_model)))


def judge(checks, noise):
    """Problems of the points' distances over the whole set: (problems, the noise estimated)."""
    everything = np.concatenate([d for c in checks for _, d in c.distances] or [np.zeros(0)])
    if everything.size == 0:
        return ["no sample has a measured point on a part"], 0.0
    sigma = float(np.median(everything) / 0.6745)  # |N(0, s)| has median 0.6745 s
    limit = min(max(OUTLIER_SIGMAS * sigma, OUTLIER_FLOOR_MM), REACH_MM) if noise else NOISE_FREE_MM
    problems = []
    for check in checks:
        for instance, distances in check.distances:
            where = f"{os.path.basename(check.folder)}: instance {instance}: "
            beyond = int(np.sum(distances > limit))
            allowed = max(OUTLIER_SHARE * len(distances), OUTLIER_COUNT) if noise else 0
            if beyond > allowed:
                problems.append(
                    f"{where}{beyond} of its {len(distances)} points lie over {limit:.3g} mm "
                    f"from its model (the farthest {distances.max():.3g} mm)")
            elif noise and np.median(distances) > MEDIAN_SIGMAS * sigma:
                problems.append(f"{where}its points lie {np.median(distances):.3g} mm from its "
                                f"model (median), over {MEDIAN_SIGMAS:g} x the noise")
    return problems, sigma


def check(out):
    """(problems, summary) of the data set in out."""
    record = _read_json(os.path.join(out, "qob", "spec.json"))
    noise = record["spec"]["device"]["noise"]
    models = load_models(out)
    folders = sorted(glob.glob(os.path.join(out, "train", "[0-9]" * 6)))
    checks = [SampleCheck(folder, models).run() for folder in folders]
    problems = [p for c in checks for p in c.problems]
    judged, sigma = judge(checks, noise)
    points = sum(len(d) for c in checks for _, d in c.distances)
    summary = (f"{len(folders)} samples, {points} measured points on parts, their distance to "
               f"the models: noise {sigma:.4f} mm (robust sigma)")
    return problems + judged, summary


def main(out, stream=None) -> int:
    stream = stream or sys.stdout
    problems, summary = check(out)
    print(summary, file=stream)
    for problem in problems[:50]:
        print("  " + problem, file=stream)
    if len(problems) > 50:
        print(f"  ... and {len(problems) - 50} more", file=stream)
    print("read-back check: " + ("passed" if not problems else f"{len(problems)} problems"),
          file=stream)
    return 0 if not problems else 1
