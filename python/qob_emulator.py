"""Control of the QOB emulator from Python tests and examples.

Loads the very ``libQOB.so.1`` that lies beside the imported ``PyQOB``, so both share one
emulator state, and wraps its control API one to one.
"""

import ctypes
import json
import os
from typing import Any

import PyQOB

_lib = ctypes.CDLL(os.path.join(os.path.dirname(os.path.abspath(PyQOB.__file__)), "libQOB.so.1"))
_lib.qobemu_reset.restype = ctypes.c_int
_lib.qobemu_reset.argtypes = []
_lib.qobemu_configure.restype = ctypes.c_int
_lib.qobemu_configure.argtypes = [ctypes.c_char_p]
_lib.qobemu_journal.restype = ctypes.c_char_p
_lib.qobemu_journal.argtypes = []
_lib.qobemu_journal_clear.restype = None
_lib.qobemu_journal_clear.argtypes = []
_lib.qobemu_inject.restype = ctypes.c_int
_lib.qobemu_inject.argtypes = [ctypes.c_char_p, ctypes.c_char_p]


class EmulatorError(RuntimeError):
    """A control call the emulator refused; the message is the emulator's reason."""

    code: int

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        self.code = code


def _check(code: int) -> int:
    if code != 0:
        raise EmulatorError(code, PyQOB.GetLastErrorMessage())
    return code


def reset() -> int:
    """Back to the start state: nothing initialised, no objects, default devices, empty journal."""
    return _check(_lib.qobemu_reset())


def configure(config: str | list[dict[str, Any]] | dict[str, Any]) -> int:
    """Replace the virtual devices; ``config`` is a JSON text, or the list of devices or the
    object with its ``devices`` list that ``json`` encodes into one."""
    text = config if isinstance(config, str) else json.dumps(config)
    return _check(_lib.qobemu_configure(text.encode("utf-8")))


def journal() -> list[str]:
    """The SDK calls since the last clear, oldest first, one string per call."""
    text: str = _lib.qobemu_journal().decode("utf-8")
    return text.split("\n") if text else []


def clear_journal() -> None:
    _lib.qobemu_journal_clear()


def inject(operation: str, answer: str) -> int:
    """Make the next call(s) of ``operation`` answer as ``answer`` says (see the README)."""
    return _check(_lib.qobemu_inject(operation.encode("utf-8"), answer.encode("utf-8")))
