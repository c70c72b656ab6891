"""Making the batches as Ray tasks, on a Ray cluster of one machine or many.

Each task calls the batch function in a Ray worker process, which Ray keeps for the next task,
so a worker sets its emulator up once, as a local worker does. Workers write their samples
themselves, into the same output path: on a cluster of several machines that path must be on a
filesystem every node shares (and the driver too, which sees what is in place), and PyQOB must be
installed on every node. Ray is imported only here, only when asked for: `pip install
'PyQOB[ray]'` brings the version this package is tested with.
"""

import logging
import os
import re
import socket

from . import batch_call

EXTRA = "PyQOB[ray]"
CONNECT_SECONDS = 10
_resolved = {}  # batch functions by name, per Ray worker process


class RayMissing(ImportError):
    """Ray is not installed."""


def import_ray():
    try:
        import ray
    except ImportError as error:
        raise RayMissing(f"making samples on Ray needs Ray, which is not installed here: "
                         f"pip install '{EXTRA}' ({error})") from error
    return ray


def check_reachable(address: str):
    """Raises ConnectionError when nothing answers at a HOST:PORT address: ray.init would go on
    trying for minutes. Other forms ("auto", "ray://...") are Ray's to read."""
    match = re.fullmatch(r"\[?([^\[\]/]+?)\]?:(\d+)", address)
    if match is None:
        return
    try:
        socket.create_connection((match[1], int(match[2])), timeout=CONNECT_SECONDS).close()
    except OSError as error:
        raise ConnectionError(f"no Ray cluster answers at {address} ({error})") from error


def _task(function_name: str, out: str, indices: list[int]):
    """One batch, in a Ray worker: ("done", results) or ("fatal", why the function is missing).
    A task holds one CPU: its emulator captures with one thread (before its first capture,
    which fixes the count for the process), unless the user set QOB_EMULATOR_THREADS."""
    os.environ.setdefault("QOB_EMULATOR_THREADS", "1")
    function = _resolved.get(function_name)
    if function is None:
        try:
            function = _resolved[function_name] = batch_call.resolve(function_name)
        except ValueError as error:
            return "fatal", str(error)
    return "done", batch_call.call(function, out, indices)


def _death_reason(error) -> str:
    """The error's name and the first sentence of its message: Ray's go on for lines."""
    text = str(error).strip()
    sentence = text.splitlines()[0].split(". ")[0].rstrip(".") if text else ""
    return type(error).__name__ + (f" ({sentence})" if sentence else "")


def run(ledger, out: str, function_name: str, workers, address: str, on_settled):
    """Makes the ledger's batches on the Ray cluster at address ("auto" finds a local one), at
    most `workers` at a time, or as many as the cluster has CPUs when workers is None. In a
    process already connected to Ray, the run uses that connection and leaves it open."""
    ray = import_ray()
    connected_here = not ray.is_initialized()
    if connected_here:
        check_reachable(address)
        ray.init(address=address, logging_level=logging.WARNING)
    in_flight = {}
    try:
        limit = workers or max(1, int(ray.cluster_resources().get("CPU", 1)))
        ledger.start(limit)
        # Ray must not make a task again on its own: a worker's death is the ledger's to count.
        task = ray.remote(num_cpus=1, max_retries=0)(_task)
        while not ledger.done:
            while len(in_flight) < limit and (batch := ledger.next_batch()) is not None:
                in_flight[task.remote(function_name, out, batch)] = batch
            ready, _ = ray.wait(list(in_flight), num_returns=1)
            for ref in ready:
                batch = in_flight.pop(ref)
                try:
                    kind, payload = ray.get(ref)
                except ray.exceptions.RayTaskError as error:  # raised around the batch function
                    kind, payload = "done", [{"index": i, "ok": False, "reason": _death_reason(error)}
                                             for i in batch]
                except ray.exceptions.RayError as error:  # the worker, or its node, died
                    on_settled(ledger.died(batch, _death_reason(error)))
                    continue
                if kind == "fatal":
                    raise ValueError(payload)
                on_settled(ledger.finished(batch, payload))
    finally:
        for ref in in_flight:
            ray.cancel(ref, force=True)
        if connected_here:
            ray.shutdown()
