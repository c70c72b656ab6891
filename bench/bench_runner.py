"""What the data set runner costs on top of making the samples: a set of stand-in samples made by
the runner's local workers and by Ray, against the same samples made in one loop in this process
(all measured in this one run, on this machine).

    python bench/bench_runner.py [samples] [milliseconds a sample]

The stand-in is the fake sample maker of the tests (tests/dataset/fake_batch.py), told to spend
the given time on each sample (a sleep, so two workers can overlap it on two cores) and writing
two small files. The ratio column is each run's wall time over the loop's: with K workers the
ideal is 1/K, and what lies above it is the runner's (starting workers, handing out batches,
checking what is in place). Ray's cold start, from ray.init to the first task's answer on a
fresh local cluster, is printed on its own: a run on Ray pays it once. Ray runs only when it is
installed (pip install 'PyQOB[ray]').
"""

import json
import os
import shutil
import sys
import tempfile
import time

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dataset")
sys.path.insert(0, FAKE)

import fake_batch  # noqa: E402
from qob_dataset import layout, runner  # noqa: E402

# The cluster Ray starts here keeps to a loopback address (Ray replaces 127.0.0.1 by the address
# the machine is reached at from outside).
RAY_IP = "127.0.0.2"


def loop(spec, out, samples):
    """The baseline: the samples made one after another in this process."""
    layout.prepare(spec, out)
    fake_batch.run_batch(out, list(range(samples)))


def timed(call) -> float:
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def ray_cold_start(folder):
    """Seconds from ray.init on a fresh local cluster of 2 CPUs, its files in folder, to the
    first task's answer."""
    import ray

    # The cluster's workers are started by its node, with this environment: they find the fake.
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [FAKE, os.environ.get("PYTHONPATH")]))
    start = time.perf_counter()
    ray.init(num_cpus=2, include_dashboard=False, _node_ip_address=RAY_IP, _temp_dir=folder,
             logging_level="WARNING")
    ray.get(ray.remote(lambda: None).remote())
    return time.perf_counter() - start


def main():
    samples = int(sys.argv[1]) if len(sys.argv) > 1 else 64
    seconds = (float(sys.argv[2]) if len(sys.argv) > 2 else 50.0) / 1e3
    os.environ.setdefault("RAY_USAGE_STATS_ENABLED", "0")
    # A local cluster on a loopback address needs no token; with one, Ray would write it into
    # the home folder, where every later cluster of this user finds it.
    os.environ.setdefault("RAY_AUTH_MODE", "disabled")
    layout.prepare = fake_batch.prepare
    with tempfile.TemporaryDirectory() as folder:
        spec = os.path.join(folder, "spec.json")
        with open(spec, "w") as f:
            json.dump({"parts": ["bracket"]}, f)
        runs = 0

        def out():
            nonlocal runs
            runs += 1
            path = os.path.join(folder, f"set{runs}")
            fake_batch.write_plan(path, sleep=seconds)
            return path

        def generate(**options):
            summary = runner.generate(spec, out(), samples, progress=False,
                                      batch_function=fake_batch.FUNCTION, **options)
            assert summary.complete, summary

        base = timed(lambda: loop(spec, out(), samples))
        print(f"{samples} samples of {seconds * 1e3:.0f} ms; one loop in this process: {base:.2f} s")
        print(f"{'run':<28}{'seconds':>9}{'ratio':>8}")
        rows = [("local, 1 worker", {"workers": 1}), ("local, 2 workers", {"workers": 2}),
                ("local, 2 workers, batch 1", {"workers": 2, "batch_size": 1})]
        for name, options in rows:
            spent = timed(lambda: generate(**options))
            print(f"{name:<28}{spent:>9.2f}{spent / base:>8.2f}")
        try:
            import ray  # noqa: F401
        except ImportError:
            print("Ray is not installed: no Ray runs")
            return
        ray_folder = tempfile.mkdtemp(prefix="qobray")  # short: Ray's socket paths lie inside it
        cold = ray_cold_start(ray_folder)
        for name, options in [("Ray, 2 CPUs", {}), ("Ray, 2 CPUs, batch 1", {"batch_size": 1})]:
            spent = timed(lambda: generate(ray_address="auto", **options))
            print(f"{name:<28}{spent:>9.2f}{spent / base:>8.2f}")
        print(f"Ray's cold start (ray.init to the first answer): {cold:.2f} s")
        ray.shutdown()
        shutil.rmtree(ray_folder, ignore_errors=True)


if __name__ == "__main__":
    main()
