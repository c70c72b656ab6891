import pathlib
import sys

import pytest

# The test files, in their folders by subject, share one helper package: support/, beside this
# file, importable whatever pytest's import mode.
TESTS = str(pathlib.Path(__file__).resolve().parent)
if TESTS not in sys.path:
    sys.path.insert(0, TESTS)

import qob_emulator  # noqa: E402
from support import cameras, sanitizer  # noqa: E402


@pytest.fixture(autouse=True)
def emulator():
    """Every test starts from the emulator's start state and leaves nothing behind."""
    qob_emulator.reset()
    yield qob_emulator
    qob_emulator.reset()


@pytest.fixture(params=["analytic", "patterns"])
def each_fidelity(request, monkeypatch):
    """Runs a test once per fidelity: the devices the camera helpers build compute their 3-D
    captures from the geometry and a noise law, or by projecting and decoding patterns."""
    monkeypatch.setattr(cameras, "FIDELITY", request.param)
    return request.param


def pytest_unconfigure(config):
    sanitizer.check_leaks()
