"""Every Python block of the docs' pages and the README runs as it stands, in a fresh process and
an empty folder, against the emulator's default devices: a reader can paste it. A block meant as
a fragment (a signature shown in use, a call that needs what the page describes elsewhere) is
marked so by the line `<!-- fragment -->` just before it, and only those are skipped."""

import os
import re
import subprocess
import sys

import pytest

from support.paths import ROOT

FENCE = re.compile(r"(<!-- fragment -->\n)?```python\n(.*?)```", re.S)
PAGES = sorted([*(ROOT / "docs").rglob("*.md"), ROOT / "README.md"])


def blocks():
    for page in PAGES:
        for index, found in enumerate(FENCE.finditer(page.read_text(encoding="utf-8"))):
            fragment, code = found.groups()
            name = f"{page.relative_to(ROOT)}#{index}"
            marks = [pytest.mark.skip(reason="marked as a fragment")] if fragment else []
            yield pytest.param(code, id=name, marks=marks)


@pytest.mark.parametrize("code", list(blocks()))
def test_the_block_runs_as_it_stands(code, tmp_path):
    env = {key: value for key, value in os.environ.items() if key != "QOB_EMULATOR_CONFIG"}
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_pages_have_blocks_that_run():
    runnable = [p for p in blocks() if not p.marks]
    assert len(runnable) >= 8
