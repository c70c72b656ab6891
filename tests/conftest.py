import pytest

import qob_emulator
import sanitizer


@pytest.fixture(autouse=True)
def emulator():
    """Every test starts from the emulator's start state and leaves nothing behind."""
    qob_emulator.reset()
    yield qob_emulator
    qob_emulator.reset()


def pytest_unconfigure(config):
    sanitizer.check_leaks()
