"""The Ray runner on a cluster of two nodes started on this machine: the set it makes, with the
fake sample maker and with the real one, equals the one local workers make, byte for byte, and
dying workers are counted as locally."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pytest

import fake_batch
import specs
from qob_dataset import runner
from qob_dataset.__main__ import main
from support import sanitizer

pytestmark = pytest.mark.skipif(sanitizer.ACTIVE, reason="Ray's own libraries are not built for "
                                                         "the sanitizers' runtime")
pytest.importorskip("ray")

HERE = os.path.dirname(os.path.abspath(__file__))
# Ray replaces 127.0.0.1 by the address the machine is reached at from outside; other loopback
# addresses it keeps, so the head and the worker node take two of those and all of the
# cluster's traffic stays on this machine.
HEAD_IP, WORKER_IP = "127.0.0.2", "127.0.0.3"
START_SECONDS = 120
STOP_SECONDS = 30
generate = runner.generate


def fake_generate(*arguments, **options):
    return generate(*arguments, batch_function=fake_batch.FUNCTION, **options)


def free_port() -> int:
    with socket.socket() as s:
        s.bind((HEAD_IP, 0))
        return s.getsockname()[1]


def read(path) -> str:
    with open(path) as f:
        return f.read()


def exited(process) -> bool:
    """Whether the process has ended, leaving it unreaped: its group's id stays ours."""
    return bool(os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT))


def ray_start(arguments, log, env):
    """`ray start --block` in a process group of its own, which holds every process of that
    node: the group is what the teardown ends."""
    # Ports of their own where Ray's defaults are fixed, so that another cluster on this machine
    # (another test run's) is no hindrance.
    command = [os.path.join(os.path.dirname(sys.executable), "ray"), "start", "--block", "--num-cpus=1",
               "--disable-usage-stats", f"--dashboard-agent-listen-port={free_port()}", *arguments]
    with open(log, "w") as f:
        process = subprocess.Popen(command, env=env, stdout=f, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    deadline = time.monotonic() + START_SECONDS
    while "Ray runtime started" not in read(log):
        if exited(process) or time.monotonic() > deadline:
            stop(process)
            raise RuntimeError(f"ray start {' '.join(arguments)} failed:\n{read(log)[-3000:]}")
        time.sleep(0.1)
    return process


def stop(process):
    """Ends a node: asks `ray start` to stop it, then kills whatever of its group is left. The
    leader is reaped last, so the group's id stays ours until the end."""
    try:
        process.terminate()
        deadline = time.monotonic() + STOP_SECONDS
        while time.monotonic() < deadline and not exited(process):
            time.sleep(0.1)
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


@pytest.fixture(scope="module")
def cluster():
    """A head and one worker node, one CPU each, on loopback addresses, with a folder of their
    own; stopped when the module's tests are done, whatever became of them. Yields the head's
    address."""
    folder = tempfile.mkdtemp(prefix="qobray")  # short: Ray's socket paths lie inside it
    port = free_port()
    # No token: a token file in the home folder, if some other cluster left one, would turn
    # authentication on for the head alone; the cluster answers on loopback addresses only.
    settings = {"RAY_USAGE_STATS_ENABLED": "0", "RAY_AUTH_MODE": "disabled"}
    env = dict(os.environ, **settings,
               PYTHONPATH=os.pathsep.join(filter(None, [HERE, os.environ.get("PYTHONPATH")])))
    nodes = []
    patch = pytest.MonkeyPatch()
    try:
        for name, value in settings.items():  # for the driver, this process
            patch.setenv(name, value)
        start = time.perf_counter()
        nodes.append(ray_start(["--head", f"--node-ip-address={HEAD_IP}", f"--port={port}",
                                "--include-dashboard=false", f"--dashboard-port={free_port()}",
                                f"--temp-dir={folder}"],
                               os.path.join(folder, "head.log"), env))
        nodes.append(ray_start([f"--address={HEAD_IP}:{port}", f"--node-ip-address={WORKER_IP}"],
                               os.path.join(folder, "worker.log"), env))
        print(f"two-node Ray cluster started in {time.perf_counter() - start:.1f} s")
        yield f"{HEAD_IP}:{port}"
    finally:
        for node in reversed(nodes):
            stop(node)
        patch.undo()
        shutil.rmtree(folder, ignore_errors=True)


def test_the_set_made_on_ray_equals_the_one_made_locally(cluster, spec, tmp_path, monkeypatch, capsys):
    monkeypatch.setattr(runner, "generate", fake_generate)
    local, on_ray = str(tmp_path / "local"), str(tmp_path / "ray")
    assert main(["generate", spec, local, "--count", "8", "--workers", "2", "--no-progress"]) == 0
    assert main(["generate", spec, on_ray, "--count", "8", "--ray", cluster, "--no-progress"]) == 0
    assert "8 samples made" in capsys.readouterr().out
    made = specs.files(on_ray)
    assert len(made) == 8 * len(fake_batch.sample_files(0)) + 1  # and the kept spec
    assert made == specs.files(local)


def test_the_sample_maker_makes_the_same_set_on_ray(cluster, tmp_path):
    spec = specs.write_spec(str(tmp_path / "spec"))
    local, on_ray = str(tmp_path / "local"), str(tmp_path / "ray")
    assert generate(spec, local, 4, workers=2, progress=False).complete
    assert generate(spec, on_ray, 4, ray_address=cluster, progress=False).complete
    made = specs.files(on_ray)
    assert made == specs.files(local)


def test_an_address_where_no_cluster_answers_exits_2_at_once(spec, tmp_path, capsys, monkeypatch):
    monkeypatch.setattr(runner, "generate", fake_generate)
    address = f"{HEAD_IP}:{free_port()}"  # nothing listens there
    assert main(["generate", spec, str(tmp_path / "set"), "--count", "2", "--ray", address]) == 2
    assert f"no Ray cluster answers at {address}" in capsys.readouterr().err


def test_dying_and_failing_workers_are_counted_as_locally(cluster, spec, tmp_path):
    def run(out, **where):
        fake_batch.write_plan(out, die_once=[4], die_always=[9], fail_once=[1], death="segfault")
        summary = generate(spec, out, 12, batch_size=3, progress=False,
                           batch_function=fake_batch.FUNCTION, **where)
        return (summary.made, summary.skipped, summary.retried, summary.worker_deaths,
                [f.index for f in summary.failed], summary.timed)

    on_ray = run(str(tmp_path / "ray"), ray_address=cluster)
    assert on_ray == run(str(tmp_path / "local"), workers=2)
    # Sample 3 is made by the worker that dies on 4, so it is in place but untimed.
    assert on_ray == (11, 0, 8, 5, [9], 10)
