"""The native probes of tests/native: CMake builds them in the package's build tree with the
module's own flags, and lists in probes.json there each probe's file, or why that build makes none.

The build tree is $QOB_BUILD_DIR (the Makefile sets it), else the one `make sanitize-build` fills
when the run is sanitized, else the one `make build` fills."""

import json
import os
import pathlib

import pytest

from support import paths, sanitizer

# Resolved once, so that a test that changes the working folder cannot move it.
BUILD_DIR = (pathlib.Path(os.environ["QOB_BUILD_DIR"]).resolve() if os.environ.get("QOB_BUILD_DIR")
             else paths.ROOT / "build" / ("asan" if sanitizer.ACTIVE else "cp310"))
MANIFEST = BUILD_DIR / "tests" / "native" / "probes.json"


class Missing(Exception):
    """The build tree lacks a probe that its build makes: a setup error."""


class NotBuilt(Exception):
    """This kind of build makes no such probe (one against an installed SDK, for instance)."""


def locate(name):
    """The file of probe ``name`` in the build tree."""
    if not MANIFEST.is_file():
        raise Missing(f"{name}: {BUILD_DIR} holds no built probes ({MANIFEST} is missing); build "
                      "with `make build` (`make sanitize-build` for a sanitized run) or point "
                      "QOB_BUILD_DIR at the build tree")
    entry = json.loads(MANIFEST.read_text()).get(name)
    if entry is None:
        raise Missing(f"{name} is not listed in {MANIFEST}: the build tree is older than the "
                      "tests; rebuild it (`make build`)")
    if "reason" in entry:
        raise NotBuilt(f"{name} is not built: {entry['reason']}")
    path = pathlib.Path(entry["path"])
    if not path.is_file():
        raise Missing(f"{name} is missing from the build tree ({path}); build it with "
                      f"`cmake --build {BUILD_DIR} --target {name}`")
    return path


def probe_path(name):
    """locate() for a test: a probe this build does not make skips the test, a missing one fails
    it with what to build."""
    try:
        return locate(name)
    except NotBuilt as why:
        pytest.skip(str(why))
    except Missing as why:
        pytest.fail(str(why), pytrace=False)
