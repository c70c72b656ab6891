"""Making samples in one process: its own emulator and device, one sample at a time.

A sample's files are written into a folder of a temporary name beside the others and renamed
into place whole, so a sample is either done or absent, never half there.
"""

import os
import shutil
import time
import traceback

import numpy as np

from . import bop, heap, layout, masks, parts, sample

_worker = None  # this process's Worker, kept between batches


class Worker:
    def __init__(self, out):
        from . import capture

        self.out = os.path.abspath(out)
        record = layout.read_record(self.out)
        self.spec = record["spec"]
        self.part_list = [heap.Part(os.path.join(self.out, layout.collision_file(kind)),
                                    p["radius"], p["volume"])
                          for kind, p in enumerate(record["physics"])]
        self.spec["container"]["collision_file"] = os.path.join(self.out,
                                                                layout.CONTAINER_COLLISION)
        self.model_files = [os.path.join(self.out, layout.model_file(kind))
                            for kind in range(len(self.spec["parts"]))]
        meshes = [parts.load_mesh(path) for path in self.model_files]
        self.triangles = [mesh.vertices[mesh.faces] for mesh in meshes]
        self.capture = capture
        self.grid = None  # (lens, the pixels' undistorted coordinates)

    def make(self, index):
        """Makes sample index; seconds spent per stage."""
        seconds = {}
        clock = time.perf_counter()

        def lap(stage):
            nonlocal clock
            now = time.perf_counter()
            seconds[stage] = now - clock
            clock = now

        drawn = sample.draw(self.spec, index, self.part_list)
        lap("heap")
        config = sample.configuration(self.spec, drawn, self.model_files,
                                      os.path.join(self.out, layout.CONTAINER_FILE))
        device = self.spec["device"]
        captured = self.capture.capture(config, device["capture_mode"], drawn.exposure_ms)
        lap("capture")
        poses, labels = self.labels(drawn, captured, len(config["scene"]["objects"]))
        lap("labels")
        self.write(index, drawn, config, captured, poses, labels)
        lap("writing")
        return seconds

    def labels(self, drawn, captured, object_count):
        """Per instance its (obj_id, R_m2c, t_m2c) and its (mask, visible mask)."""
        first = object_count - len(drawn.instances)  # the container's objects come first
        seen = np.where(captured.object_index >= first, captured.object_index - first, -1)
        poses, triangles = [], []
        for instance in drawn.instances:
            rotation, translation = sample.model_to_camera(drawn, instance)
            poses.append((instance.kind + 1, rotation, translation))
            triangles.append(self.triangles[instance.kind] @ rotation.T + translation)
        lens = (captured.camera_matrix.tobytes(), captured.distortion.tobytes(), seen.shape)
        if self.grid is None or self.grid[0] != lens:  # the same device for every sample
            height, width = seen.shape
            self.grid = (lens, masks.undistorted_grid(captured.camera_matrix, captured.distortion,
                                                      width, height))
        return poses, masks.instance_masks(triangles, captured.camera_matrix,
                                           captured.distortion, seen, self.grid[1])

    def write(self, index, drawn, config, captured, poses, labels):
        final = layout.sample_dir(self.out, index)
        split = os.path.dirname(final)
        os.makedirs(split, exist_ok=True)
        temporary = os.path.join(split, f".{index:06d}.{os.getpid()}")
        shutil.rmtree(temporary, ignore_errors=True)
        world_to_camera = (drawn.rotation.T, -drawn.rotation.T @ drawn.translation)
        bop.write_scene(temporary, captured.camera_matrix, world_to_camera, poses, labels,
                        captured.image, captured.points, self.drawn_record(drawn, config))
        try:
            os.rename(temporary, final)
        except OSError:
            if not os.path.isdir(final):
                raise
            shutil.rmtree(temporary, ignore_errors=True)  # made meanwhile by another worker

    def drawn_record(self, drawn, config):
        """What the sample was drawn with, and the emulator configuration that captured it, its
        files named relative to the data set's folder."""
        config = dict(config, scene=dict(config["scene"]))
        config["scene"]["objects"] = [
            dict(o, file=os.path.relpath(o["file"], self.out)) if "file" in o else o
            for o in config["scene"]["objects"]]
        return {"index": drawn.index, "exposure_ms": drawn.exposure_ms, "ambient": drawn.ambient,
                "container_albedo": drawn.container_albedo, "scene_seed": drawn.scene_seed,
                "instances": [_instance_record(i) for i in drawn.instances],
                "emulator_configuration": config}


def _instance_record(instance):
    record = {"obj_id": instance.kind + 1, "albedo": instance.albedo, "color": instance.color}
    if instance.material is not None:  # a part without one records what it always did
        record["material"] = instance.material
    return record


def run_batch(out: str, indices: list[int]) -> list[dict]:
    """Makes the samples of indices into out. Per index, in order:
    {"index": i, "ok": True, "seconds": {stage: s}} or {"index": i, "ok": False, "reason": "..."}.
    A sample's failure is reported, never raised."""
    global _worker
    if _worker is None or _worker.out != os.path.abspath(out):
        _worker = Worker(out)
    results = []
    for index in indices:
        try:
            results.append({"index": index, "ok": True, "seconds": _worker.make(index)})
        except Exception as e:  # reported with its reason; the batch goes on
            last = traceback.extract_tb(e.__traceback__)[-1]
            results.append({"index": index, "ok": False,
                            "reason": f"{type(e).__name__}: {e} ({os.path.basename(last.filename)}"
                                      f":{last.lineno})"})
    return results
