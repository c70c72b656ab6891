"""Making samples in one process: its own emulator and devices, one sample at a time."""

import time


def run_batch(out: str, indices: list[int]) -> list[dict]:
    """Makes the samples of indices into out. Per index, in order:
    {"index": i, "ok": True, "seconds": {"capture": s, "labels": s, "writing": s}} or
    {"index": i, "ok": False, "reason": "..."}. A sample's failure is reported, never raised."""
    results = []
    for index in indices:
        start = time.perf_counter()
        results.append({"index": index, "ok": False,
                        "reason": "not built yet", "seconds": {"capture": 0.0, "labels": 0.0,
                                                             "writing": time.perf_counter() - start}})
    return results
