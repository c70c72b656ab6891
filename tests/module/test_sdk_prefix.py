"""The module built against an installed SDK rather than the emulator beside it, as someone with a
device builds it: the emulator of the existing build tree is installed alone into a prefix laid out
as an SDK is, the module is built against that prefix and installed into a virtual environment of
its own, and there it loads the prefix's libQOB.so.1 and captures.

Nothing is downloaded: the wheel is built without build isolation by the interpreter that made the
build tree, and the new environment borrows only NumPy from the one running the tests. The prefix
and the module's build tree stay in build/sdk-prefix, so a later run (the suite under NumPy 2, or
after a change) rebuilds only what changed; the first run compiles the module's sources once more.
"""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import textwrap
import zipfile

import numpy
import pytest

from support import native, sanitizer
from support.paths import ROOT

BUILD_TREE = native.BUILD_DIR  # the tree the suite's own module and probes come from
WORK = ROOT / "build" / "sdk-prefix"

pytestmark = [
    pytest.mark.skipif(sanitizer.ACTIVE, reason="checks how the module is built and finds its SDK, "
                       "not memory; the sanitized build has no use for a second module"),
    pytest.mark.skipif(not (BUILD_TREE / "CMakeCache.txt").exists(),
                       reason=f"needs the build tree of `make build` in {BUILD_TREE}"),
]

SMOKE = textwrap.dedent("""
    import importlib.util, json, os
    import numpy as np
    import PyQOB
    assert PyQOB.SystemInit(), PyQOB.GetLastErrorMessage()
    status, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    camera = PyQOB.X1.Create(devices[0])
    assert camera.IsValid() and camera.Open(), PyQOB.GetLastErrorMessage()
    assert camera.Capture(), PyQOB.GetLastErrorMessage()
    points = np.asarray(camera.GetPointMap())
    print(json.dumps({
        "module": PyQOB.__file__,
        "emulator_helper": importlib.util.find_spec("qob_emulator") is not None,
        "version": PyQOB.GetVersion(),
        "devices": len(devices),
        "shape": points.shape,
        "valid": int(np.isfinite(points[..., 2]).sum()),
    }))
""")


def cached(name):
    """A value of the build tree's CMake cache."""
    cache = (BUILD_TREE / "CMakeCache.txt").read_text()
    return re.search(rf"^{name}:\w+=(.*)$", cache, re.M)[1]


def run(*command, **options):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True,
                          env=options.pop("env", sanitizer.tool_env()), **options)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def child_env(**extra):
    """An environment that reaches neither this environment's packages nor another library."""
    env = {k: v for k, v in sanitizer.tool_env().items()
           if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "QOB_EMULATOR_CONFIG")}
    env.update(extra)
    return env


def new_environment(folder):
    """A virtual environment whose only package is this environment's NumPy; its python."""
    run(sys.executable, "-m", "venv", "--without-pip", folder)
    python = folder / "bin" / "python"
    site = folder / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / "site-packages"
    # A folder with NumPy alone, so that neither PyQOB nor qob_emulator is found through it.
    borrowed = folder / "borrowed"
    borrowed.mkdir()
    packages = pathlib.Path(numpy.__file__).parent.parent
    for name in ("numpy", "numpy.libs"):  # the second holds the libraries of NumPy's wheels
        if (packages / name).is_dir():
            (borrowed / name).symlink_to(packages / name)
    (site / "borrowed.pth").write_text(f"{borrowed}\n")
    return python, site


@pytest.fixture(scope="module")
def sdk_build(tmp_path_factory):
    """(prefix, wheel, python, site-packages) of the module built against the installed SDK."""
    work = tmp_path_factory.mktemp("sdk-prefix")
    prefix = WORK / "sdk"
    shutil.rmtree(prefix, ignore_errors=True)  # installed files keep their sources' times
    run(cached("CMAKE_COMMAND"), "--install", BUILD_TREE, "--component", "sdk", "--prefix", prefix)
    # Unoptimised: what is checked is the build path, and -O0 compiles the module in a fraction
    # of the time an optimised, link-time-optimised build takes.
    run(cached("Python_EXECUTABLE"), "-m", "pip", "wheel", "-q", "--no-build-isolation",
        "--no-deps", f"-Cbuild-dir={WORK / 'build'}", f"-Ccmake.define.QOB_SDK_ROOT={prefix}",
        "-Ccmake.build-type=Debug", "-Ccmake.define.CMAKE_CXX_FLAGS_DEBUG=-O0",
        "-w", work / "wheel", ROOT, cwd=work)
    (wheel,) = (work / "wheel").glob("*.whl")
    python, site = new_environment(work / "venv")
    run(sys.executable, "-m", "pip", "--python", python, "install", "-q", "--no-deps",
        "--no-index", wheel)
    return prefix, wheel, python, site


def test_the_prefix_is_laid_out_as_an_sdk(sdk_build):
    prefix = sdk_build[0]
    files = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if not p.is_dir())
    headers = sorted(f"include/QOB/{p.name}" for p in (ROOT / "include" / "QOB").glob("*.h"))
    assert files == headers + ["lib/libQOB.so", "lib/libQOB.so.1"]
    assert os.readlink(prefix / "lib" / "libQOB.so") == "libQOB.so.1"


def test_the_package_holds_the_module_alone(sdk_build):
    _, wheel, _, site = sdk_build
    names = zipfile.ZipFile(wheel).namelist()
    top = {name.split("/")[0] for name in names if ".dist-info/" not in name}
    assert top == {"PyQOB.cpython-310-x86_64-linux-gnu.so", "PyQOB.pyi", "PyQOB-stubs"}
    assert not (site / "qob_emulator.py").exists() and not (site / "libQOB.so.1").exists()


def test_the_module_finds_the_sdk_in_its_own_directory(sdk_build):
    prefix, _, _, site = sdk_build
    (module,) = site.glob("PyQOB.*.so")
    dynamic = run("readelf", "-d", module)
    assert re.search(r"\(RUNPATH\)\s+Library runpath: \[" + re.escape(str(prefix / "lib")) + r"\]",
                     dynamic), dynamic
    assert "(RPATH)" not in dynamic
    resolved = re.search(r"^\s*libQOB\.so\.1 => (\S+)", run("ldd", module, env=child_env()), re.M)
    assert resolved and pathlib.Path(resolved[1]) == prefix / "lib" / "libQOB.so.1"


def test_a_capture_through_the_installed_sdk(sdk_build, tmp_path):
    _, _, python, site = sdk_build
    devices = tmp_path / "devices.json"
    devices.write_text(json.dumps([{"model": "X1", "serial": "QX1-PREFIX-1", "time_scale": 0,
                                    "resolution": {"width": 320, "height": 256}}]))
    out = run(python, "-c", SMOKE, cwd=tmp_path, env=child_env(QOB_EMULATOR_CONFIG=str(devices)))
    report = json.loads(out)
    assert pathlib.Path(report["module"]).parent == site
    assert report["emulator_helper"] is False
    assert report["devices"] == 1 and report["shape"] == [256, 320, 3] and report["valid"] > 0
