"""Probes shared by the tests: whether a call releases the GIL, and work on many threads."""

import gc
import itertools
import sys
import threading
import time

import qob_emulator


def releases_gil(operation, call):
    """True when ``call`` lets other Python threads run while the SDK ``operation`` works.

    The operation is made to take 200 ms. A second thread counts while the main thread makes the
    call; with a huge switch interval it can only count if the call releases the GIL.
    """
    qob_emulator.inject(operation, "delay_ms=200")
    ticks = []
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            ticks.append(None)
            time.sleep(0.001)

    old = sys.getswitchinterval()
    sys.setswitchinterval(100)
    thread = threading.Thread(target=spin)
    thread.start()
    try:
        while not ticks:
            time.sleep(0.001)
        before = len(ticks)
        call()
        after = len(ticks)
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(old)
    return after > before


def releases_gil_without_sdk(call, *args, count=20_000):
    """True when ``call(*args)`` lets other Python threads run, for calls that reach no SDK
    operation (so nothing can be delayed): constructors, record properties, HDR accessors.

    The main thread makes the call ``count`` times from C code (no bytecode between the calls, so
    the interpreter never hands the GIL over on its own) while a second thread, which asks for the
    GIL after a tiny switch interval, counts. It can count only if the call releases the GIL.
    """
    ticks = []
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            ticks.append(None)

    old = sys.getswitchinterval()
    collecting = gc.isenabled()
    gc.disable()  # a collection could run finalizers written in Python
    sys.setswitchinterval(1e-5)
    thread = threading.Thread(target=spin)
    thread.start()
    try:
        while not ticks:
            time.sleep(0.001)
        seen = list(itertools.chain(map(len, [ticks]),
                                    itertools.starmap(call, itertools.repeat(args, count)),
                                    map(len, [ticks])))
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(old)
        if collecting:
            gc.enable()
    return seen[-1] > seen[0]


def run_concurrently(work, count):
    """Runs work(i) for i in range(count), each on its own thread, all at once; then raises the
    first exception any of them raised, so a failure inside a thread fails the test."""
    errors = []

    def guarded(i):
        try:
            work(i)
        except BaseException as error:  # re-raised below, in the test's own thread
            errors.append(error)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        raise errors[0]
