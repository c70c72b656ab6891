"""The type stubs that the build generates and installs: stubtest finds the installed module and
its stubs to agree, mypy checks the typical capture against them without a complaint, and it does
catch misuse, so the stubs are really the ones in use."""

import importlib.util
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import PyQOB
from support import sanitizer
from support.paths import ROOT

# mypy and stubtest read text and import the module once: the plain suites run them, and under the
# sanitizers they would only spend the run's time on the type checker.
pytestmark = pytest.mark.skipif(sanitizer.ACTIVE, reason="the type checkers run in the plain suites")

TYPING = pathlib.Path(__file__).resolve().parent / "typing"
EXAMPLE = TYPING / "capture_example.py"
SITE = pathlib.Path(PyQOB.__file__).resolve().parent


@pytest.fixture(scope="module")
def mypy_cache(tmp_path_factory):
    return tmp_path_factory.mktemp("mypy_cache")


def run_tool(module, *args, cwd):
    """Runs a tool of the installed mypy from a folder of its own, so that only the installed
    modules and stubs are found."""
    return subprocess.run([sys.executable, "-m", module, *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=600)


def mypy(files, cache, cwd):
    result = run_tool("mypy", "--config-file", TYPING / "mypy.ini", "--cache-dir", cache,
                      "--show-error-codes", "--no-error-summary", *files, cwd=cwd)
    assert result.returncode in (0, 1), result.stdout + result.stderr
    return [line for line in result.stdout.splitlines() if ": error: " in line]


def test_the_stub_lies_beside_the_module_and_again_as_stub_packages():
    stub = (SITE / "PyQOB.pyi").read_text()
    assert (SITE / "PyQOB-stubs" / "__init__.pyi").read_text() == stub
    assert "class X1:" in stub
    assert "def configure(" in (SITE / "qob_emulator-stubs" / "__init__.pyi").read_text()


def test_stubtest_finds_the_installed_modules_and_stubs_in_agreement(tmp_path):
    result = run_tool("mypy.stubtest", "--concise",
                      "--allowlist", TYPING / "stubtest-allowlist.txt",
                      "--mypy-config-file", TYPING / "mypy.ini",
                      "PyQOB", "qob_emulator", cwd=tmp_path)
    mismatches = []
    for line in (result.stdout + result.stderr).splitlines():
        # Every class of the module has pybind11's metaclass, which lives in no importable
        # module, so no stub can name it; stubtest reports each class for it.
        found = re.fullmatch(r"PyQOB\.(\w+) is inconsistent, metaclass differs", line)
        if found and type(getattr(PyQOB, found[1])).__name__ == "pybind11_type":
            continue
        mismatches.append(line)
    assert result.returncode in (0, 1)
    assert mismatches == []


def test_the_typical_capture_type_checks_without_a_complaint(mypy_cache, tmp_path):
    assert mypy([EXAMPLE], mypy_cache, tmp_path) == []


def test_the_emulator_helper_is_annotated_throughout(mypy_cache, tmp_path):
    source = ROOT / "python" / "qob_emulator.py"
    assert mypy([source], mypy_cache, tmp_path) == []


MISUSES = [
    # A handle whose class was registered after the function: the C++ name that the signature
    # text shows for it still types as the class.
    ('PyQOB.PointMapDestroy("points.ply")', r'"PointMapDestroy" has incompatible type "str"; '
     r'expected "PointMap"'),
    ("PyQOB.TransformPointCloud(np.eye(4), np.zeros(3), 'points.ply')",
     r'has incompatible type "str"; expected "PointMap"'),
    ("mode: str = PyQOB.X1_CaptureOptions().capture_mode",
     r'expression has type "CaptureMode", variable has type "str"'),
    ("PyQOB.X1.Create(PyQOB.SystemFindDevice('S'), 1)",
     r'has incompatible type "int"; expected "CameraID"'),
    ("ok: bool = PyQOB.SystemListDevices(PyQOB.All)", r'variable has type "bool"'),
    ("PyQOB.DetectCodedCircleMarker(FLOATS, PyQOB.CodedCircleMarkerType())",
     r'expected "ndarray\[.*(uint8|unsignedinteger\[_8Bit\])\]+"'),
    ("qob_emulator.inject('Capture', 5)", r'has incompatible type "int"; expected "str"'),
    ("count: int = qob_emulator.journal()", r'expression has type "list\[str\]"'),
]


def test_misuse_is_caught(mypy_cache, tmp_path):
    probe = tmp_path / "misuse.py"
    # FLOATS is annotated: NumPy before 1.22 types what np.zeros returns as an array of any dtype.
    header = ["import numpy as np", "import numpy.typing as npt", "import PyQOB",
              "import qob_emulator", "FLOATS: npt.NDArray[np.float64] = np.zeros((4, 4))", ""]
    probe.write_text("\n".join(header + [code for code, _ in MISUSES]) + "\n")
    errors = mypy([probe], mypy_cache, tmp_path)
    for line_number, (code, message) in enumerate(MISUSES, start=len(header) + 1):
        on_line = [e for e in errors if e.startswith(f"misuse.py:{line_number}: ")]
        assert any(re.search(message, e) for e in on_line), (code, on_line)
    assert len({e.split(":")[1] for e in errors}) == len(MISUSES), errors


def test_the_typical_capture_runs_as_typed():
    example_spec = importlib.util.spec_from_file_location("capture_example", EXAMPLE)
    example = importlib.util.module_from_spec(example_spec)
    example_spec.loader.exec_module(example)
    example.emulate_board("QX1STUBS", 400.0)
    result = example.capture()
    assert result.serial == "QX1STUBS"
    assert result.points.dtype == np.float64 and result.points.shape == (256, 320, 3)
    assert sorted(code for code, _ in result.markers) == sorted(example.BOARD_MARKERS)
    for code, point in result.markers:
        x, y = example.BOARD_MARKERS[code]
        np.testing.assert_allclose(point, [x, y, 400.0], atol=1.5)
