"""Long runs stay bounded: 10,000 create/capture/destroy cycles keep the process's memory flat,
the journal keeps only its newest 10,000 lines, and the handle tables reuse their slots instead of
growing (word 0 of a handle is its slot index + 1, word 1 the slot's generation)."""

import struct

import numpy as np

import PyQOB
import qob_emulator
from PyQOB import X1, PointMap, X1_CaptureOptions
from support import sanitizer
from support.records import record_bytes

CYCLES = 10_000
WARM_UP = 1_000
# Far above what allocator noise does (0.2 MiB seen), far below a leak of one camera's results
# per cycle (about 13 KB each at this size: over 100 MiB across the run). The tiny sensor keeps
# a cycle cheap (0.2 ms against 1 ms at 48 x 40), so all 10,000 cycles fit in the suite.
RSS_GROWTH_LIMIT = 24 * 1024 * 1024
DEVICE = {"model": "X1", "serial": "LOOP-1", "resolution": {"width": 16, "height": 12},
          "time_scale": 0, "scene": {"noise": True, "objects": [
              {"type": "plane", "point": [0, 0, 420], "normal": [0, 0, -1]}]}}


def rss_bytes():
    # Under the sanitizers the resident size holds the runtime's quarantine of freed blocks: the
    # live heap is what a leak would grow there.
    if sanitizer.ACTIVE:
        return sanitizer.allocated_bytes()
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS in /proc/self/status")


def words(handle):
    return struct.unpack("<2I", record_bytes(handle, 8))


def cycle(device, options):
    """One camera made, captured and ended, with a caller-owned copy of its point map."""
    camera = X1.Create(device)
    assert camera.Open() and camera.Capture(options), PyQOB.GetLastErrorMessage()
    result = camera.GetPointMap()
    clone = result.Clone()
    slots = (words(camera)[0], words(result)[0], words(clone)[0])
    PointMap.Destroy(clone)
    X1.Destroy(camera)
    assert not result.IsValid()
    return slots


def test_create_capture_destroy_cycles_stay_bounded():
    qob_emulator.configure([DEVICE])
    assert PyQOB.SystemInit()
    device = PyQOB.SystemFindDevice("LOOP-1")
    options = X1_CaptureOptions()
    for _ in range(WARM_UP):
        cycle(device, options)
    before = rss_bytes()
    highest = np.zeros(3, dtype=np.int64)
    first_camera = X1.Create(device)
    first_generation = words(first_camera)[1]
    X1.Destroy(first_camera)
    for _ in range(CYCLES - WARM_UP):
        highest = np.maximum(highest, cycle(device, options))
    growth = rss_bytes() - before

    assert growth < RSS_GROWTH_LIMIT, f"RSS grew by {growth / 2**20:.1f} MiB"
    # Slots come back: a handful of objects alive at once never needs more than a few slots.
    assert highest.max() <= 8, f"slot indices reached {highest.tolist()}"
    camera = X1.Create(device)
    assert words(camera)[1] > first_generation  # the same slots, newer generations
    X1.Destroy(camera)

    lines = qob_emulator.journal()
    assert len(lines) == 10_000  # far more calls were made: only the newest remain
    assert lines[-1].startswith("X1::Destroy(")
    PyQOB.SystemShutdown()
