"""One sample's random draws and the emulator configuration they make: all from (spec, index).

The draws come from a generator seeded by (spec seed, index) alone, in a fixed order: the
device's pose, the lighting, the parts' counts and looks, the scene's noise seed, then the heap.
An instance's looks are its albedo, its colour and, only when its part has a material, that
material's numbers: a part without one draws nothing for it.
"""

from typing import NamedTuple, Optional

import numpy as np

from . import heap, rotations

SERIAL = "QOB-DATASET"  # the emulated device that captures every sample
CONTAINER_NAME = "container"
CONTAINER_ALBEDO_COLOR = [1.0, 1.0, 1.0]


def instance_name(kind, number):
    """The scene object name of a part's instance, which the ground truth reports."""
    return f"obj_{kind + 1:06d}-{number:03d}"


class Instance(NamedTuple):
    kind: int  # index into the spec's parts; its BOP obj_id is kind + 1
    rotation: np.ndarray  # model to scene
    translation: np.ndarray  # mm, scene frame
    albedo: float
    color: list
    material: Optional[dict] = None  # as the scene takes it; None for the emulator's default


class Sample(NamedTuple):
    index: int
    rotation: np.ndarray  # reference camera to scene
    translation: np.ndarray  # the reference camera's centre in the scene, mm
    exposure_ms: int
    ambient: float
    container_albedo: float
    scene_seed: int
    instances: list


def generator(seed, index):
    return np.random.default_rng(np.random.SeedSequence([int(seed), int(index)]))


def uniform(rng, given):
    """A draw from a range [low, high], or the fixed number given."""
    return float(rng.uniform(given[0], given[1])) if isinstance(given, list) else float(given)


def integer(rng, given):
    return int(rng.integers(given[0], given[1] + 1)) if isinstance(given, list) else int(given)


def material(rng, given):
    """An instance's material drawn from its part's (roughness, then specular, then the colour
    per channel, as far as the type has them), or None for a part without one: nothing drawn."""
    if given is None:
        return None
    drawn = {"type": given["type"]}
    for key in ("roughness", "specular"):
        if key in given:
            drawn[key] = uniform(rng, given[key])
    if "color" in given:
        drawn["color"] = [uniform(rng, c) for c in given["color"]]
    return drawn


def device_pose(rng, pose):
    """(rotation, centre) of the reference camera in the scene: looking at a point of the floor
    from distance_mm, its view tilt_deg from straight down towards azimuth_deg, turned roll_deg
    about its view."""
    distance = uniform(rng, pose["distance_mm"])
    tilt = np.radians(uniform(rng, pose["tilt_deg"]))
    azimuth = np.radians(uniform(rng, pose["azimuth_deg"]))
    roll = np.radians(uniform(rng, pose["roll_deg"]))
    target = np.array([uniform(rng, pose["offset_mm"][0]), uniform(rng, pose["offset_mm"][1]), 0.0])
    down = np.diag([1.0, -1.0, -1.0])  # a half turn about x: the camera's z points down
    tilted = rotations.about([-np.sin(azimuth), np.cos(azimuth), 0.0], tilt) @ down
    rotation = tilted @ rotations.about([0, 0, 1], roll)
    return rotation, target - distance * rotation[:, 2]


def draw(spec, index, part_list):
    """The sample: device pose, lighting, and the parts heaped by the physics."""
    rng = generator(spec["seed"], index)
    rotation, centre = device_pose(rng, spec["device"]["pose"])
    exposure = int(round(uniform(rng, spec["lighting"]["exposure_ms"])))
    ambient = uniform(rng, spec["lighting"]["ambient"])
    container_albedo = uniform(rng, spec["container"]["albedo"])
    kinds, looks = [], []
    for kind, part in enumerate(spec["parts"]):
        for _ in range(integer(rng, part["count"])):
            kinds.append(kind)
            albedo = uniform(rng, part["albedo"])
            color = [uniform(rng, c) for c in part["color"]]
            looks.append((albedo, color, material(rng, part.get("material"))))
    scene_seed = int(rng.integers(0, 2**31))
    order = rng.permutation(len(kinds))  # the order they fall in
    settled = heap.settle(rng, [kinds[i] for i in order], part_list, spec["container"])
    instances = []
    for dropped, part_rotation, translation in settled:
        original = order[dropped]
        instances.append(Instance(kinds[original], part_rotation, translation, *looks[original]))
    return Sample(index, rotation, centre, exposure, ambient, container_albedo, scene_seed,
                  instances)


def container_objects(container, albedo, mesh_file=None):
    """The container as scene objects: a box bin's bottom (its top is the floor) and four walls
    standing on it, or the user's mesh as it is."""
    base = {"name": CONTAINER_NAME, "albedo": albedo}
    if container["type"] == "mesh":
        return [dict(base, type="mesh", file=mesh_file, units="mm")]
    (length, width), w, h = container["inside"], container["wall"], container["height"]
    boxes = [([0, 0, -w / 2], [length + 2 * w, width + 2 * w, w])]
    boxes += [([(length + w) / 2 * side, 0, h / 2], [w, width + 2 * w, h]) for side in (-1, 1)]
    boxes += [([0, (width + w) / 2 * side, h / 2], [length, w, h]) for side in (-1, 1)]
    return [dict(base, type="box", center=centre, size=size) for centre, size in boxes]


def configuration(spec, sample, model_files, container_file=None):
    """The emulated device that captures the sample, in its scene. model_files: per part, the
    PLY file (mm) the emulator loads, the same file the data set's models/ holds."""
    counts = {}
    objects = container_objects(spec["container"], sample.container_albedo, container_file)
    for instance in sample.instances:
        number = counts[instance.kind] = counts.get(instance.kind, -1) + 1
        objects.append({"type": "mesh", "file": model_files[instance.kind], "units": "mm",
                        "name": instance_name(instance.kind, number),
                        "rotation": [float(v) for v in rotations.to_vector(instance.rotation)],
                        "translation": [float(v) for v in instance.translation],
                        "albedo": instance.albedo, "color": instance.color})
        if instance.material is not None:
            objects[-1]["material"] = instance.material
    config = device_config(spec["device"], objects)
    config["pose"] = {"rotation": [float(v) for v in rotations.to_vector(sample.rotation)],
                      "translation": [float(v) for v in sample.translation]}
    config["scene"]["seed"] = sample.scene_seed
    if sample.ambient != 1.0:  # the emulator's own default
        config["scene"]["ambient"] = sample.ambient
    return config


def device_config(device, objects=()):
    """The emulated device of a spec's "device", seeing the given scene objects."""
    config = {"model": device["model"], "serial": SERIAL, "time_scale": 0,
              "capture_modes": [device["capture_mode"]], "fidelity": device["fidelity"],
              "scene": {"noise": device["noise"], "objects": list(objects)}}
    if device["resolution"] is not None:
        config["resolution"] = dict(device["resolution"])
    return config


def model_to_camera(sample, instance):
    """(cam_R_m2c, cam_t_m2c in mm) of an instance: model frame to the reference camera's."""
    rotation = sample.rotation.T @ instance.rotation
    return rotation, sample.rotation.T @ (instance.translation - sample.translation)
