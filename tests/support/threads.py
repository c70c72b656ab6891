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


def releases_gil_without_sdk(call, *args, batch=2_000, budget_s=0.2):
    """True when ``call(*args)`` lets other Python threads run, for calls that reach no SDK
    operation (so nothing can be delayed): constructors, record properties, HDR accessors.

    The main thread makes the call ``batch`` times in a row from C code (no bytecode between the
    calls, so the interpreter never hands the GIL over on its own) while a second thread, which
    asks for the GIL after a tiny switch interval, counts. It can count during a batch only if the
    call releases the GIL. Batches repeat until it has counted or the budget is spent, so a busy
    machine that is slow to schedule the second thread gives no false answer.
    """
    ticks = []
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            ticks.append(None)

    def counted_during_batch():
        seen = list(itertools.chain(map(len, [ticks]),
                                    itertools.starmap(call, itertools.repeat(args, batch)),
                                    map(len, [ticks])))
        return seen[-1] > seen[0]

    old = sys.getswitchinterval()
    collecting = gc.isenabled()
    gc.disable()  # a collection could run finalizers written in Python
    sys.setswitchinterval(1e-5)
    thread = threading.Thread(target=spin)
    thread.start()
    try:
        while not ticks:
            time.sleep(0.001)
        deadline = time.monotonic() + budget_s
        released = counted_during_batch()
        while not released and time.monotonic() < deadline:
            released = counted_during_batch()
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(old)
        if collecting:
            gc.enable()
    return released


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
