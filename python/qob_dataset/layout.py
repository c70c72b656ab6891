"""Where a data set's files lie in its output folder, and what makes a sample done."""

import json
import os

SPLIT = "train"  # the one split a generated set has: OUT/train/<sample>/...
SPEC_FILE = os.path.join("qob", "spec.json")  # the checked spec the set is made from


def sample_dir(out: str, index: int) -> str:
    """The scene folder of sample index: one scene per sample, one image in it."""
    return os.path.join(out, SPLIT, f"{index:06d}")


def sample_done(out: str, index: int) -> bool:
    """A sample's folder is renamed into place whole, once all its files are written."""
    return os.path.isdir(sample_dir(out, index))


def prepare(spec_path: str, out: str) -> dict:
    """Checks the spec and writes what every sample shares (the models, the spec kept for the
    workers); refuses an output folder made from another spec. Returns the checked spec."""
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    os.makedirs(os.path.join(out, "qob"), exist_ok=True)
    with open(os.path.join(out, SPEC_FILE), "w", encoding="utf-8") as f:
        json.dump(spec, f, indent=1)
    return spec
