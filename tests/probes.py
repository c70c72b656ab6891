"""Probes shared by the tests: whether a call releases the GIL, and work on many threads."""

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
