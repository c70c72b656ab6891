"""The shiny-parts example (examples/shiny_bin.py) as a module, and its captures at the tests'
resolution: the example builds the scenes and measures them, the tests check what it finds."""

import contextlib

import numpy as np

import PyQOB
import qob_emulator
from support.paths import load_example

SMALL = {"width": 320, "height": 256}


def load():
    """examples/shiny_bin.py as a module (with examples/meshes.py, which it imports)."""
    return load_example("shiny_bin.py")


@contextlib.contextmanager
def running(devices):
    """The devices configured and the system initialised, shut down after."""
    assert PyQOB.SystemInit()
    try:
        qob_emulator.configure(devices)
        yield
    finally:
        PyQOB.SystemShutdown()


def capture_bins(example, folder, materials, modes, resolution=SMALL):
    """{material: {mode: Taken}} of the example's bin in each material, the bracket's mesh
    written into folder."""
    mesh = str(folder / example.MESH_FILE)
    example.meshes.write_stl(mesh, example.angle_bracket())
    serials = {material: f"QX1-SHINY-{i:02d}" for i, material in enumerate(materials)}
    with running([example.bin_device(serial, mesh, material, resolution)
                  for material, serial in serials.items()]):
        return {material: example.capture_modes(serial, modes)
                for material, serial in serials.items()}


def capture_blocks(example, resolution=SMALL):
    """The example's rubber and plastic blocks, with one exposure and with HDR."""
    with running([example.blocks_device("QX1-SHINY-HDR", resolution)]):
        return example.capture_blocks("QX1-SHINY-HDR")


def measured(taken):
    return np.isfinite(taken.points[..., 2])
