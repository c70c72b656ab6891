"""The fuzz corpora replayed through the SDK: every seed and every input that once broke a loader
is loaded again, so past crashes stay fixed without clang. Each target's files run in a process
of their own (tests/fuzz/replay.py), so a crash fails the test instead of ending pytest."""

import glob
import json
import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.join(HERE, "fuzz")
TARGETS = sorted(os.path.splitext(os.path.basename(p))[0]
                 for p in glob.glob(os.path.join(FUZZ, "*.cpp")))


def corpus(target):
    return sorted(glob.glob(os.path.join(FUZZ, "corpus", target, "*")))


def replay(target, files):
    """Runs the replay of files; returns the per-file results by name."""
    run = subprocess.run([sys.executable, os.path.join(FUZZ, "replay.py"), target, *files],
                         capture_output=True, text=True, timeout=600, cwd=FUZZ)
    started = [line[6:] for line in run.stdout.splitlines() if line.startswith("start ")]
    assert run.returncode == 0, (
        f"replay of {target} ended with {run.returncode} on {started[-1:] or 'start-up'}\n"
        f"{run.stderr[-3000:]}")
    results = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
    return {r["file"]: r for r in results}


def test_every_target_has_a_corpus_and_a_replay():
    sys.path.insert(0, FUZZ)
    try:
        import replay as replayer
    finally:
        sys.path.remove(FUZZ)
    assert TARGETS, "no fuzz targets found"
    for target in TARGETS:
        assert target in replayer.TARGETS, f"{target} has no replay"
        assert any(os.path.basename(f).startswith("valid-") for f in corpus(target)), \
            f"{target} has no valid seed"


@pytest.mark.parametrize("target", TARGETS)
def test_corpus_replays_cleanly(target):
    files = corpus(target)
    results = replay(target, files)
    assert sorted(results) == sorted(os.path.basename(f) for f in files)
    for name, result in results.items():
        assert result["problems"] == [], name
        assert result["tried"] > 0, name
        if name.startswith("valid-"):
            assert result["accepted"] > 0, f"{name} was refused"

