"""QOB_EMULATOR_THREADS: the threads one capture may use. A capture's results never depend on
how many threads computed them, and a value that is not a count from 1 to 64 is ignored."""

import hashlib
import os
import subprocess
import sys

import pytest

CAPTURE = """
import hashlib, json, sys
import numpy as np
import PyQOB, qob_emulator
PyQOB.SystemInit()
qob_emulator.configure([{"model": "X1", "serial": "T", "time_scale": 0, "fidelity": sys.argv[1],
                         "resolution": {"width": 200, "height": 160}}])
camera = PyQOB.X1.Create(PyQOB.SystemFindDevice("T"))
assert camera.Open() and camera.Capture(), PyQOB.GetLastErrorMessage()
digest = hashlib.sha256(np.array(camera.GetPointMap()).tobytes())
digest.update(np.array(camera.GetImage()).tobytes())
print(digest.hexdigest())
camera.Close()
PyQOB.X1.Destroy(camera)
PyQOB.SystemShutdown()
"""


def capture_digest(fidelity, threads):
    env = {k: v for k, v in os.environ.items() if k != "QOB_EMULATOR_THREADS"}
    if threads is not None:
        env["QOB_EMULATOR_THREADS"] = threads
    run = subprocess.run([sys.executable, "-c", CAPTURE, fidelity], capture_output=True,
                         text=True, env=env, timeout=600)
    assert run.returncode == 0, run.stderr
    return run.stdout.strip()


@pytest.mark.parametrize("fidelity", ["analytic", "patterns"])
def test_results_do_not_depend_on_the_thread_count(fidelity):
    digests = {threads: capture_digest(fidelity, threads)
               for threads in (None, "1", "3", "0", "many", "65")}
    assert len(set(digests.values())) == 1, digests
