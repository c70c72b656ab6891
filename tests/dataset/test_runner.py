"""The local runner: which samples a run makes, what a dying or failing worker costs, what the
summary counts, and how Ctrl-C stops it."""

import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

import fake_batch
from qob_dataset import batches, layout, runner
from support import sanitizer

HERE = os.path.dirname(os.path.abspath(__file__))


def make(spec, out, count, **options):
    options.setdefault("progress", False)
    return runner.generate(spec, out, count, batch_function=fake_batch.FUNCTION, **options)


def in_place(out, count):
    return [i for i in range(count) if layout.sample_done(out, i)]


def assert_whole(out, index):
    folder = layout.sample_dir(out, index)
    files = fake_batch.sample_files(index)
    assert sorted(os.listdir(folder)) == sorted(files)
    for name, data in files.items():
        with open(os.path.join(folder, name), "rb") as f:
            assert f.read() == data, (index, name)


def test_a_restart_makes_only_the_missing_samples(spec, tmp_path):
    out = str(tmp_path / "set")
    fake_batch.write_plan(out)
    first = make(spec, out, 6, workers=2)
    assert (first.made, first.skipped, first.failed, first.complete) == (6, 0, [], True)

    for index in (1, 4):
        shutil.rmtree(layout.sample_dir(out, index))
    second = make(spec, out, 8, workers=2)  # the same set, grown by two
    assert (second.made, second.skipped, second.complete) == (4, 4, True)
    assert fake_batch.times_made(out) == {0: 1, 1: 2, 2: 1, 3: 1, 4: 2, 5: 1, 6: 1, 7: 1}

    third = make(spec, out, 8, workers=2)
    assert (third.made, third.skipped, third.complete) == (0, 8, True)
    assert max(fake_batch.times_made(out).values()) == 2


@pytest.mark.parametrize("death", [
    "exit", "kill",
    pytest.param("segfault", marks=pytest.mark.skipif(
        sanitizer.ACTIVE, reason="the sanitizers' runtime reports a segmentation fault of any "
                                 "process as a fault of the run")),
])
def test_a_dead_worker_costs_only_its_batch(spec, tmp_path, death):
    out = str(tmp_path / "set")
    # The worker dies in the middle of batch [3, 4, 5], with 3 made, while the other worker goes on.
    fake_batch.write_plan(out, die_once=[4], death=death, sleep=0.02)
    summary = make(spec, out, 12, workers=2, batch_size=3)

    assert summary.complete, summary
    assert summary.worker_deaths == 1
    assert summary.retried == 2  # 4 and 5
    assert fake_batch.times_made(out) == {i: 1 for i in range(12)}
    for index in range(12):
        assert_whole(out, index)


@pytest.mark.parametrize("when", ["die_always", "die_at_start"])
def test_a_sample_that_always_kills_its_worker_is_given_up_alone(spec, tmp_path, when):
    """Whether the worker dies on reaching sample 4 or as soon as it is handed a batch holding
    it, only sample 4 is lost: the rest of its batch is made one sample at a time."""
    out = str(tmp_path / "set")
    fake_batch.write_plan(out, **{when: [4]})
    summary = make(spec, out, 10, workers=2, batch_size=3)

    assert [f.index for f in summary.failed] == [4]
    assert "died 3 times" in summary.failed[0].reason
    assert "killed by signal SIGKILL" in summary.failed[0].reason
    assert in_place(out, 10) == [0, 1, 2, 3, 5, 6, 7, 8, 9]
    assert summary.made == 9 and not summary.complete
    assert summary.worker_deaths == 4  # with its batch, then alone 3 times


@pytest.mark.parametrize("retries, failed, retried", [
    (0, [2, 7], 0),
    (1, [7], 2),  # 2 and 7 once each
    (3, [7], 4),  # 2 once, 7 three times
])
def test_failed_samples_are_retried_then_reported(spec, tmp_path, retries, failed, retried):
    out = str(tmp_path / "set")
    fake_batch.write_plan(out, fail_once=[2], fail_always=[7])
    summary = make(spec, out, 10, retries=retries, batch_size=4)

    assert [f.index for f in summary.failed] == failed
    assert [f.reason for f in summary.failed] == [f"no room for sample {i}" for i in failed]
    assert summary.retried == retried
    assert summary.made == 10 - len(failed) and not summary.complete
    assert in_place(out, 10) == [i for i in range(10) if i not in failed]
    # Times are summed over the samples made, not over the attempts that failed.
    assert summary.timed == summary.made
    assert summary.seconds == {part: s * summary.made for part, s in fake_batch.SECONDS.items()}


@pytest.mark.parametrize("plan, failed, reason", [
    # The function raises at 4, with 3 made: 4 and 5, its batch's rest, fail with its error.
    ({"raise_always": [4]}, [4, 5], "the batch function raised RuntimeError: no emulator for sample 4"),
    ({"claim": [4]}, [4], "reported made, but its folder is not in place"),
])
def test_a_faulty_batch_function_fails_the_samples_it_did_not_make(spec, tmp_path, plan, failed, reason):
    out = str(tmp_path / "set")
    fake_batch.write_plan(out, **plan)
    summary = make(spec, out, 9, workers=2, batch_size=3)

    assert [f.index for f in summary.failed] == failed
    assert all(reason in f.reason for f in summary.failed)
    assert summary.worker_deaths == 0
    assert in_place(out, 9) == [i for i in range(9) if i not in failed]


@pytest.mark.parametrize("plan, function, last", [
    ({"die_at_start": list(range(40))}, fake_batch.FUNCTION, "killed by signal SIGKILL"),
    ({}, "dies_on_import:run_batch", "exited with status 7"),
])
def test_workers_that_cannot_work_end_the_run(spec, tmp_path, plan, function, last):
    """Rather than three deaths a sample, or deaths without end where workers die before they
    can take a batch."""
    out = str(tmp_path / "set")
    fake_batch.write_plan(out, **plan)
    summary = runner.generate(spec, out, 40, workers=2, progress=False, batch_function=function)

    assert [f.index for f in summary.failed] == list(range(40))
    assert "in a row without making a sample" in summary.failed[-1].reason
    assert last in summary.failed[-1].reason
    assert summary.worker_deaths <= batches.DEATHS_IN_A_ROW + 2


@pytest.mark.parametrize("name, missing", [
    ("fake_batch:no_such_function", "no function 'no_such_function'"),
    ("no_such_module:run_batch", "cannot import 'no_such_module'"),
])
def test_a_batch_function_that_does_not_resolve_stops_the_run(spec, tmp_path, name, missing):
    out = str(tmp_path / "set")
    with pytest.raises(ValueError, match=missing):
        runner.generate(spec, out, 4, workers=2, progress=False, batch_function=name)
    assert in_place(out, 4) == []


@pytest.mark.parametrize("options, error, message", [
    ({"count": -1}, ValueError, "count must be at least 0"),
    ({"count": 2.0}, TypeError, "count must be an int"),
    ({"workers": 0}, ValueError, "workers must be at least 1"),
    ({"batch_size": 0}, ValueError, "batch_size must be at least 1"),
    ({"retries": True}, TypeError, "retries must be an int"),
    ({"batch_function": "fake_batch.run_batch"}, ValueError, "'module:function'"),
    ({"ray_address": ""}, ValueError, "ray_address"),
])
def test_bad_arguments_are_refused_before_anything_is_written(spec, tmp_path, options, error, message):
    out = tmp_path / "set"
    arguments = {"count": 3, "progress": False, **options}
    with pytest.raises(error, match=message):
        runner.generate(spec, str(out), arguments.pop("count"), **arguments)
    assert not out.exists()


def test_workers_leave_ctrl_c_to_the_supervisor(spec, tmp_path):
    out = str(tmp_path / "set")
    fake_batch.write_plan(out, interrupt=[1, 4])
    summary = make(spec, out, 6, workers=2, batch_size=2)
    assert summary.complete and summary.worker_deaths == 0


def test_ctrl_c_stops_the_workers_and_keeps_the_samples_in_place(spec, tmp_path):
    out = str(tmp_path / "set")
    fake_batch.write_plan(out, sleep=0.2)
    # The driver gets Ctrl-C as a terminal's program does: a test runner's workers may ignore
    # SIGINT, and a process inherits that.
    driver = f"""
import signal, sys
signal.signal(signal.SIGINT, signal.default_int_handler)
sys.path.insert(0, {HERE!r})
import fake_batch
from qob_dataset import layout, runner
layout.prepare = fake_batch.prepare
try:
    runner.generate({spec!r}, {out!r}, 40, workers=2, batch_size=3, progress=False,
                    batch_function=fake_batch.FUNCTION)
except runner.GenerationInterrupted as interrupted:
    print(interrupted.summary.made, interrupted.summary.interrupted)
    sys.exit(130)
"""
    process = subprocess.Popen([sys.executable, "-c", driver], start_new_session=True,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 120
        while len(in_place(out, 40)) < 4 and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        assert process.poll() is None, process.communicate()  # still making samples
        os.killpg(process.pid, signal.SIGINT)  # as a terminal's Ctrl-C: the whole group
        stdout, stderr = process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    assert process.returncode == 130, stderr
    assert "Traceback" not in stderr  # the workers ignore Ctrl-C: the supervisor stops them
    made = in_place(out, 40)
    assert stdout.split() == [str(len(made)), "True"]
    assert 4 <= len(made) < 40

    # No worker is left behind (multiprocessing's resource tracker leaves once the driver has).
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            os.killpg(process.pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.05)
    else:
        pytest.fail("processes of the interrupted run are still there")

    for index in made:
        assert_whole(out, index)
    rest = make(spec, out, 40, workers=2)
    assert (rest.skipped, rest.made, rest.complete) == (len(made), 40 - len(made), True)
    assert max(fake_batch.times_made(out).values()) == 1
