"""Making a data set at scale: which samples to make, in batches, by local worker processes or
Ray tasks, with a progress bar and a summary of what the run did."""

import contextlib
import os
import sys
import time

from . import batch_call, layout
from .batches import Ledger
from .summary import Summary


class GenerationInterrupted(KeyboardInterrupt):
    """Ctrl-C stopped the run: the workers are stopped, the samples in place stay. summary
    counts what the run did until then."""

    def __init__(self, summary: Summary):
        super().__init__("generation interrupted")
        self.summary = summary


def _count(name, value, minimum, allow_none=False):
    if value is None and allow_none:
        return None
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if value < minimum:
        raise ValueError(f"{name} must be at least {minimum}, got {value}")
    return value


@contextlib.contextmanager
def _progress_bar(total: int, shown: bool):
    """A tqdm bar on stderr of the samples settled (made or given up) of those to make, shown
    only when stderr is a terminal (tqdm's own rule): logs of batch runs get no bar lines.
    Without tqdm the run goes on without a bar."""
    bar = None
    if shown and total:
        try:
            from tqdm import tqdm
        except ImportError:
            tqdm = None
        if tqdm is not None:
            bar = tqdm(total=total, unit="sample", disable=None, file=sys.stderr, dynamic_ncols=True)
    try:
        yield (lambda n: bar.update(n) if n else None) if bar is not None else (lambda n: None)
    finally:
        if bar is not None:
            bar.close()


def generate(spec_path, out, count, *, workers=None, ray_address=None, batch_size=None,
             retries=1, progress=True, batch_function=batch_call.DEFAULT) -> Summary:
    """Makes samples 0 .. count-1 of the data set that the spec at spec_path describes, into the
    folder out, and returns a Summary of the run.

    Samples already in out are kept, so the same call after an interruption or a failure makes
    only what is missing. Samples are made in batches of batch_size indices (default: up to 8,
    fewer in small runs) by `workers` processes on this machine (default 1), or as Ray tasks on
    the cluster at ray_address ("auto", or "HOST:PORT" of its head; out must then be on a
    filesystem that every node shares), at most `workers` at a time (default: the cluster's
    CPUs). A sample whose making fails is made again up to `retries` times, then reported in
    the summary; one whose worker dies is made again by a new worker, and given up when it has
    killed 3. batch_function, "module:function", makes a batch in a worker (tests give a fake).
    Local workers are spawned: a script that calls this must do so under
    `if __name__ == "__main__":`, or each worker would run the script again.

    Raises ValueError or TypeError for bad arguments, a bad spec, or an out made from another
    spec; GenerationInterrupted (a KeyboardInterrupt) after Ctrl-C, once the workers are stopped.
    """
    start = time.perf_counter()
    count = _count("count", count, 0)
    workers = _count("workers", workers, 1, allow_none=True)
    batch_size = _count("batch_size", batch_size, 1, allow_none=True)
    retries = _count("retries", retries, 0)
    batch_call.check_name(batch_function)
    if ray_address is not None and (not isinstance(ray_address, str) or not ray_address):
        raise ValueError(f"ray_address must be 'auto' or 'HOST:PORT', got {ray_address!r}")
    out = os.path.abspath(os.fspath(out))  # workers, Ray's above all, start in other folders

    layout.prepare(os.fspath(spec_path), out)
    summary = Summary(requested=count)
    todo = [i for i in range(count) if not layout.sample_done(out, i)]
    summary.skipped = count - len(todo)
    ledger = Ledger(out, todo, retries, summary, batch_size)
    try:
        with _progress_bar(len(todo), progress) as on_settled:
            if ledger.done:
                pass
            elif ray_address is None:
                from .local_runner import Supervisor
                Supervisor(ledger, out, batch_function, workers or 1, on_settled).run()
            else:
                from . import ray_runner
                ray_runner.run(ledger, out, batch_function, workers, ray_address, on_settled)
    except KeyboardInterrupt:
        # The workers stopped were making batches they never reported: what is in place counts.
        summary.made = sum(1 for i in todo if layout.sample_done(out, i))
        summary.interrupted = True
        raise GenerationInterrupted(_closed(summary, start)) from None
    return _closed(summary, start)


def _closed(summary: Summary, start: float) -> Summary:
    summary.failed.sort(key=lambda failure: failure.index)
    summary.wall = time.perf_counter() - start
    return summary
