"""The data set generator's throughput: local workers and Ray, and where a sample's time goes.

    python bench/bench_dataset.py [--samples N] [--no-ray]

Makes the same set (the demo's description of it, examples/bin_dataset.py: an X1 at 640 x 512 above a bin of
4 to 12 brackets) into fresh folders, N samples each (default 60):
- with 1 and with 2 local worker processes; goal: 2 workers at least 1.8 times as many samples a
  second as 1, on this 2-core machine;
- with 2 workers as Ray tasks, on a Ray cluster this script starts on 127.0.0.1 (a head with 2
  CPUs) and stops; goal: within 10 % of the local run with 2 workers;
- with 1 worker whose captures use one thread, as each of the 2 workers' do: the runner's own
  scaling, apart from the emulator's threads;
- and per sample, the seconds its worker spent on the heap (physics), the capture, the labels
  and writing, in the runs with 1 and 2 workers.

Throughput is samples made over the run's wall time, worker start-up included; each folder is
prepared (models, convex pieces: a few seconds once per set) before the clock starts. Local
workers and Ray tasks capture with one emulator thread each when there are as many workers as
cores (QOB_EMULATOR_THREADS). Each figure comes from this one run.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

import bin_dataset  # noqa: E402
import meshes  # noqa: E402
from qob_dataset import layout, runner  # noqa: E402


def write_description(folder):
    meshes.write_stl(os.path.join(folder, "bracket.stl"), meshes.bracket())
    path = os.path.join(folder, "bracket_set.json")
    with open(path, "w") as out:
        json.dump(bin_dataset.SPEC, out)
    return path


def timed_run(description, folder, samples, **how):
    """A fresh folder, prepared before the clock starts (the models and their convex pieces,
    once per set, whatever its size), then the run."""
    out = os.path.join(folder, "set-" + "-".join(f"{k}{v}" for k, v in how.items()))
    shutil.rmtree(out, ignore_errors=True)
    layout.prepare(description, out)
    summary = runner.generate(description, out, samples, progress=False, **how)
    assert summary.complete, str(summary)
    return summary


class RayCluster:
    """A head on 127.0.0.1 with 2 CPUs, in a temporary folder of its own."""

    def __init__(self, folder, port=6391):
        self.folder, self.address = os.path.join(folder, "ray"), f"127.0.0.1:{port}"
        self.ray = [os.path.join(os.path.dirname(sys.executable), "ray")]

    def __enter__(self):
        subprocess.run(self.ray + ["start", "--head", "--node-ip-address=127.0.0.1",
                                   f"--port={self.address.split(':')[1]}", "--num-cpus=2",
                                   "--include-dashboard=false", f"--temp-dir={self.folder}"],
                       check=True, capture_output=True)
        return self.address

    def __exit__(self, *_):
        subprocess.run(self.ray + ["stop", "--force"], capture_output=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--samples", type=int, default=60, help="samples per run (default 60)")
    parser.add_argument("--no-ray", action="store_true", help="leave the Ray run out")
    arguments = parser.parse_args()
    n = arguments.samples
    with tempfile.TemporaryDirectory() as folder:
        description = write_description(folder)
        one = timed_run(description, folder, n, workers=1)
        two = timed_run(description, folder, n, workers=2)
        os.environ["QOB_EMULATOR_THREADS"] = "1"
        single = timed_run(description, folder, n, workers=1)
        del os.environ["QOB_EMULATOR_THREADS"]
        rate_one, rate_two, rate_single = n / one.wall, n / two.wall, n / single.wall
        print(f"local, 1 worker:  {rate_one:.2f} samples/s ({one.wall:.1f} s for {n}; its "
              f"captures on every core)")
        print(f"local, 2 workers: {rate_two:.2f} samples/s ({two.wall:.1f} s for {n}; a core each)")
        print(f"2 workers / 1 worker: {rate_two / rate_one:.2f} (goal >= 1.8)")
        print(f"local, 1 worker capturing on one core: {rate_single:.2f} samples/s; 2 workers / "
              f"that: {rate_two / rate_single:.2f}")
        if not arguments.no_ray:
            with RayCluster(folder) as address:
                ray_run = timed_run(description, folder, n, workers=2, ray_address=address)
            rate_ray = n / ray_run.wall
            print(f"Ray, 2 workers:   {rate_ray:.2f} samples/s ({ray_run.wall:.1f} s for {n})")
            print(f"Ray / local with 2 workers: {rate_ray / rate_two:.2f} (goal >= 0.9)")
        for name, run in (("1 worker", one), ("2 workers", two)):
            parts = {part: seconds / max(run.timed, 1) for part, seconds in run.seconds.items()}
            total = sum(parts.values())
            print(f"per sample, {name}: " + ", ".join(
                f"{part} {1000 * s:.0f} ms ({100 * s / total:.0f} %)" for part, s in parts.items()))


if __name__ == "__main__":
    main()
