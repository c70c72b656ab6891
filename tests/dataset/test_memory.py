"""A worker's memory stays flat over many samples: nothing a sample makes outlives it."""

import os
import subprocess
import sys

import specs

specs.skip_under_sanitizers()

SAMPLES = 1000
# The resident size after the first WARM_UP samples (the libraries and caches in place) and
# after all: what a leak of even a few kilobytes per sample would grow past.
WARM_UP = 100
GROWTH_MB = 16

PROBE = """
import sys
from qob_dataset import layout
from qob_dataset.worker import Worker

def resident_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096 / 2**20

out, samples, warm_up = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
worker = Worker(out)
for index in range(samples):
    worker.make(index)
    if index + 1 in (warm_up, samples):
        print(resident_mb(), flush=True)
"""


def test_memory_stays_flat_over_many_samples(tmp_path):
    device = dict(specs.spec()["device"], resolution={"width": 40, "height": 32})
    parts = [dict(specs.spec()["parts"][0], count=1)]
    path = specs.write_spec(str(tmp_path / "spec"), device=device, parts=parts)
    out = str(tmp_path / "out")
    from qob_dataset import layout
    layout.prepare(path, out)
    run = subprocess.run([sys.executable, "-c", PROBE, out, str(SAMPLES), str(WARM_UP)],
                         capture_output=True, text=True, env=dict(os.environ), timeout=1800)
    assert run.returncode == 0, run.stderr
    warm, last = (float(line) for line in run.stdout.split())
    assert last - warm < GROWTH_MB, (warm, last)
    assert len(os.listdir(os.path.join(out, layout.SPLIT))) == SAMPLES
