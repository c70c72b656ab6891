"""The fuzz corpora replayed through the SDK: every seed and every input that once broke a loader
is loaded again, so past crashes stay fixed without clang. Each target's files run in a process
of their own (tests/fuzz/replay.py), so a crash fails the test instead of ending pytest."""

import glob
import json
import os
import subprocess
import sys

import pytest

FUZZ = os.path.dirname(os.path.abspath(__file__))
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
        if name.startswith("refused-"):
            assert result["accepted"] == 0, f"{name} was accepted"


# Inputs that once crashed a loader or made it run for minutes, and the refusal each now meets
# ({path} is the file's path).
BROKE_LOADERS = {
    "image_file": [
        ("refused-crash-jpeg-too-many-huffman-codes.jpg", "Image::CreateFromFile: '{path}': "
         "is corrupted: a Huffman table declares 272 codes, more than 256"),
        ("refused-crash-jpeg-fill-bytes-then-too-many-codes.jpg", "Image::CreateFromFile: "
         "'{path}': is corrupted: a Huffman table declares 1286 codes, more than 256"),
        ("refused-crash-jpeg-undefined-huffman-table.jpg", "Image::CreateFromFile: '{path}': "
         "is corrupted: a scan uses AC table 0, which is not defined before it"),
        ("refused-timeout-bmp-truncated-huge.bmp", "Image::CreateFromFile: '{path}': "
         "is truncated: its 196608x243 pixels end at byte 95551554 of a file of 101 bytes"),
        ("refused-timeout-bmp-negative-compression.bmp", "Image::CreateFromFile: '{path}': "
         "is truncated: its 50175x520 pixels end at byte 13045826 of a file of 194 bytes"),
        ("refused-timeout-jpeg-no-scan.jpg", "Image::CreateFromFile: '{path}': "
         "holds no image data (no scan)"),
        ("refused-truncated-scan.jpg", "Image::CreateFromFile: '{path}': is truncated: its "
         "2048x2048 pixels need at least 8192 bytes of image data, it holds 3"),
    ],
    "device_config": [
        ("refused-crash-deeply-nested-colour.json", "qobemu_configure: device 0: field 'colors': "
         "must be one of \"Red\", \"Green\", \"Blue\", \"White\""),
    ],
    "npy_file": [
        ("refused-ub-null-copy-empty-shape.npy", "qobemu_configure: device 0: replay file "
         "'frame-000.npy': has shape (0, 22); the recording needs (1, 1)"),
    ],
    "replay_index": [
        ("refused-crash-deeply-nested-version.json", "qobemu_configure: device 0: replay file "
         "'index.json': field 'format_version': a list is not a version this emulator reads (1)"),
        ("refused-crash-deeply-nested-width.json", "qobemu_configure: device 0: replay file "
         "'index.json': field 'resolution.width': must be an integer"),
    ],
}


@pytest.mark.parametrize("target", sorted(BROKE_LOADERS))
def test_inputs_that_broke_a_loader_are_refused_with_the_reason(target):
    paths = [os.path.join(FUZZ, "corpus", target, name) for name, _ in BROKE_LOADERS[target]]
    results = replay(target, paths)
    for path, (name, message) in zip(paths, BROKE_LOADERS[target]):
        assert results[name]["refusals"] == [[-9, message.format(path=path)]]
