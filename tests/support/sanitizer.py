"""What tests need to know when the suite runs under the sanitizers (tests/sanitize/run, which
`make sanitize` uses): whether it does, and how outside tools run then."""

import ctypes
import gc
import os

# The libraries tests/sanitize/run preloads (the sanitizer runtime first); empty in a plain run.
PRELOAD = os.environ.get("QOB_SANITIZER_PRELOAD", "").split()
ACTIVE = bool(PRELOAD)


def tool_env():
    """The environment for outside tools (compilers, binutils): without the preloaded runtime,
    whose leak check would fail them (they free nothing at exit, by design) and which would slow
    every allocation of a compiler down."""
    env = dict(os.environ)
    if ACTIVE:
        kept = [p for p in env.get("LD_PRELOAD", "").split() if p not in PRELOAD]
        if kept:
            env["LD_PRELOAD"] = " ".join(kept)
        else:
            env.pop("LD_PRELOAD", None)
    return env


def preload(*libraries):
    """An LD_PRELOAD value for a child interpreter that loads our objects: the runtime must come
    before any library a test preloads itself."""
    return " ".join(PRELOAD + list(libraries))


def check_leaks():
    """Under the sanitizers, looks for leaks now and ends the process if there are any.

    Called when the session ends, while the interpreter still holds everything it uses, so that
    what is reported was really lost. It replaces the check at exit for this process, which would
    also report what the interpreter gives up while it shuts down (a check at exit reports
    CPython's own objects after `import numpy` alone)."""
    if ACTIVE:
        gc.collect()
        ctypes.CDLL(None).__lsan_do_leak_check()


def allocated_bytes():
    """Under the sanitizers, the bytes the process has allocated and not yet freed. The resident
    size says little there: freed blocks wait in the runtime's quarantine (up to 256 MiB) before
    their memory is used again, so it grows in any long loop."""
    runtime = ctypes.CDLL(None)
    runtime.__sanitizer_get_current_allocated_bytes.restype = ctypes.c_size_t
    return runtime.__sanitizer_get_current_allocated_bytes()
