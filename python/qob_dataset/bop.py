"""Writing and reading the BOP format: a scene folder per sample, one image (id 0) in it.

    models/obj_000001.ply ...            each part's mesh in mm; models_info.json
    camera.json                          the device's intrinsics and depth_scale
    train/000000/scene_camera.json       {"0": {"cam_K", "depth_scale", "cam_R_w2c", "cam_t_w2c"}}
    train/000000/scene_gt.json           {"0": [{"obj_id", "cam_R_m2c", "cam_t_m2c"}, ...]}
    train/000000/scene_gt_info.json      {"0": [{"bbox_obj", "bbox_visib", "px_count_all",
                                                 "px_count_valid", "px_count_visib",
                                                 "visib_fract"}, ...]}
    train/000000/rgb/000000.png          8-bit RGB
    train/000000/depth/000000.png        16-bit, depth in mm = value x depth_scale, 0 = none
    train/000000/mask/000000_000000.png  per instance, its whole silhouette (255), then
    train/000000/mask_visib/...          what the camera sees of it
    train/000000/points/000000.npy       the organised point map, float32 (H, W, 3) mm, NaN
                                         where the device measured no point
    train/000000/scene_qob.json          what the sample was drawn with (not part of BOP)

Rotations are row-major 3 x 3, translations mm; the world frame is the scene's (z up, the
container's floor at z = 0).
"""

import json
import os

import numpy as np

DEPTH_SCALE = 0.1  # mm per depth unit: 0.1 mm steps up to 6.5 m
IMAGE = 0  # the one image id of each scene folder


def image_name(image_id=IMAGE):
    return f"{image_id:06d}"


def mask_name(instance, image_id=IMAGE):
    return f"{image_id:06d}_{instance:06d}.png"


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out, indent=1)
        out.write("\n")


def write_png(path, pixels):
    """8-bit grey, 8-bit RGB or 16-bit grey PNG, from a uint8 or uint16 array."""
    from PIL import Image

    pixels = np.ascontiguousarray(pixels)
    if pixels.dtype == np.uint16:
        image = Image.frombuffer("I;16", pixels.shape[1::-1], pixels.astype("<u2").tobytes(),
                                 "raw", "I;16", 0, 1)
    else:
        image = Image.fromarray(pixels)
    image.save(path, compress_level=1)


def read_png(path):
    from PIL import Image

    with Image.open(path) as image:
        if image.mode in ("I;16", "I;16B", "I"):
            return np.array(image, dtype=np.uint16)
        return np.array(image)


def depth_image(points):
    """The depth PNG's values: z / DEPTH_SCALE rounded, 0 where there is no point."""
    z = points[:, :, 2]
    values = np.zeros(z.shape, np.uint16)
    valid = np.isfinite(z) & (z > 0)
    values[valid] = np.clip(np.round(z[valid] / DEPTH_SCALE), 1, 65535).astype(np.uint16)
    return values


def bbox(mask):
    """[x, y, width, height] of the set pixels, [-1, -1, -1, -1] when none."""
    rows, columns = np.flatnonzero(mask.any(axis=1)), np.flatnonzero(mask.any(axis=0))
    if len(rows) == 0:
        return [-1, -1, -1, -1]
    return [int(columns[0]), int(rows[0]), int(columns[-1] - columns[0] + 1),
            int(rows[-1] - rows[0] + 1)]


def gt_info(mask, visible, valid):
    all_count, visible_count = int(mask.sum()), int(visible.sum())
    return {"bbox_obj": bbox(mask), "bbox_visib": bbox(visible), "px_count_all": all_count,
            "px_count_valid": int((mask & valid).sum()), "px_count_visib": visible_count,
            "visib_fract": visible_count / all_count if all_count else 0.0}


def _flat(matrix):
    return [float(v) for v in np.asarray(matrix).ravel()]


def write_scene(folder, camera_matrix, world_to_camera, poses, labels, image, points, drawn):
    """Writes one sample's scene folder. poses: per instance (obj_id, R_m2c, t_m2c); labels:
    per instance (mask, visible mask); world_to_camera: (R_w2c, t_w2c)."""
    for sub in ("rgb", "depth", "mask", "mask_visib", "points"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    key = str(IMAGE)
    write_json(os.path.join(folder, "scene_camera.json"), {key: {
        "cam_K": _flat(camera_matrix), "depth_scale": DEPTH_SCALE,
        "cam_R_w2c": _flat(world_to_camera[0]), "cam_t_w2c": _flat(world_to_camera[1])}})
    write_json(os.path.join(folder, "scene_gt.json"), {key: [
        {"obj_id": int(obj_id), "cam_R_m2c": _flat(r), "cam_t_m2c": _flat(t)}
        for obj_id, r, t in poses]})
    valid = np.isfinite(points[:, :, 2])
    write_json(os.path.join(folder, "scene_gt_info.json"), {key: [
        gt_info(mask, visible, valid) for mask, visible in labels]})
    write_json(os.path.join(folder, "scene_qob.json"), drawn)
    name = image_name()
    write_png(os.path.join(folder, "rgb", name + ".png"), image)
    write_png(os.path.join(folder, "depth", name + ".png"), depth_image(points))
    for instance, (mask, visible) in enumerate(labels):
        write_png(os.path.join(folder, "mask", mask_name(instance)), mask.astype(np.uint8) * 255)
        write_png(os.path.join(folder, "mask_visib", mask_name(instance)),
                  visible.astype(np.uint8) * 255)
    np.save(os.path.join(folder, "points", name + ".npy"), points.astype(np.float32))
