"""A batch function whose module ends the process that imports it, as a library that crashes on
loading would."""

import os

os._exit(7)


def run_batch(out, indices):
    return []
