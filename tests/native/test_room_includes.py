"""The build's include check (cmake/check_room_includes.cmake), which every room runs before it
compiles: an include of a room the room does not depend on, or a project header named without
its room, fails the build and names the line."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from support import sanitizer

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "cmake" / "check_room_includes.cmake"
KNOWN = "core,geometry,scene,render,camera"


def cmake():
    beside = pathlib.Path(sys.executable).with_name("cmake")
    return str(beside) if beside.exists() else shutil.which("cmake")


def check(tmp_path, source, allowed):
    room = tmp_path / "render"
    room.mkdir()
    (room / "optics.cpp").write_text(source)
    stamp = tmp_path / "render.checked"
    done = subprocess.run([cmake(), "-DROOM=render", f"-DFOLDER={room}", f"-DKNOWN={KNOWN}",
                           f"-DALLOWED={allowed}", f"-DSTAMP={stamp}", "-P", str(CHECKER)],
                          capture_output=True, text=True, env=sanitizer.tool_env())
    return done, stamp.exists()


@pytest.mark.parametrize("source, allowed", [
    ('#include "render/pipeline.h"\n#include "scene/scene.h"\n', "render,scene,geometry,core"),
    ('#include "QOB/QOB.h"\n#include <Eigen/Core>\n#include "nlohmann/json.hpp"\n', "render"),
])
def test_includes_of_the_room_and_its_dependencies_pass(tmp_path, source, allowed):
    done, stamped = check(tmp_path, source, allowed)
    assert done.returncode == 0, done.stderr
    assert stamped


@pytest.mark.parametrize("source, complaint", [
    ('#include "core/errors.h"\n  #  include "camera/x1_camera.h"\n',
     'render/optics.cpp: #include "camera/x1_camera.h": room render does not depend on room camera'),
    ('#include "pipeline.h"\n',
     'render/optics.cpp: #include "pipeline.h" names no room; write "render/pipeline.h" or the '
     'room it belongs to'),
])
def test_an_undeclared_room_or_a_bare_header_fails_and_names_the_line(tmp_path, source,
                                                                       complaint):
    done, stamped = check(tmp_path, source, "render,core")
    assert done.returncode != 0
    assert complaint in " ".join(done.stderr.split())
    assert not stamped
