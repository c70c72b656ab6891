"""Making the batches in worker processes on this machine, under a small supervisor.

Each worker is a process of its own, started by spawn (the emulator library holds threads and
state that a fork would copy half-way), that resolves the batch function once and then makes one
batch after another, keeping its emulator between them. Workers share nothing but the output
folder. The supervisor waits on each worker's pipe and on its process at once, so a worker that
dies (a crash, the OOM killer, kill -9) is noticed at once: its batch goes back to the ledger and
a new worker takes the next one while the others go on.
"""

import contextlib
import dataclasses
import multiprocessing
import os
import signal
from multiprocessing.connection import wait

from . import batch_call

STOP_SECONDS = 10  # how long a worker may take to leave after being told to stop
KILL_SECONDS = 5  # how long a terminated worker may take before it is killed


@contextlib.contextmanager
def emulator_threads(count):
    """The environment for workers whose emulators capture with count threads each (unless the
    user set QOB_EMULATOR_THREADS): K workers share the cores instead of each taking them all."""
    if THREADS in os.environ:
        yield
        return
    os.environ[THREADS] = str(count)
    try:
        yield
    finally:
        del os.environ[THREADS]


THREADS = "QOB_EMULATOR_THREADS"


def death_reason(exitcode) -> str:
    if exitcode is None:
        return "its worker stopped answering"
    if exitcode < 0:
        try:
            return f"killed by signal {signal.Signals(-exitcode).name}"
        except ValueError:
            return f"killed by signal {-exitcode}"
    return f"exited with status {exitcode}"


def _worker(conn, function_name: str, out: str):
    """A worker process: ignores Ctrl-C (the supervisor, which the terminal interrupts too,
    stops it), then makes each batch it is sent until it is sent None or its pipe closes."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
    try:
        function = batch_call.resolve(function_name)
    except ValueError as error:
        conn.send(("fatal", str(error)))
        return
    conn.send(("ready", None))
    while True:
        try:
            batch = conn.recv()
        except (EOFError, OSError):
            return
        if batch is None:
            return
        conn.send(("done", batch_call.call(function, out, batch)))


@dataclasses.dataclass(eq=False)
class _Slot:
    process: multiprocessing.Process
    conn: object
    batch: list | None = None
    ready: bool = False


class Supervisor:
    def __init__(self, ledger, out: str, function_name: str, workers: int, on_settled):
        self.ledger = ledger
        self.out = out
        self.function_name = function_name
        self.workers = workers
        self.on_settled = on_settled
        self.context = multiprocessing.get_context("spawn")
        self.slots: list[_Slot] = []

    def run(self):
        self.ledger.start(self.workers)
        try:
            while not self.ledger.done:
                self._start_workers()
                self._hand_out()
                waitables = [s.conn for s in self.slots] + [s.process.sentinel for s in self.slots]
                ready = set(wait(waitables))
                for slot in list(self.slots):
                    if slot.conn in ready or slot.process.sentinel in ready:
                        self._service(slot)
            self._stop()
        finally:
            self._terminate()

    def _busy(self) -> int:
        return sum(1 for s in self.slots if s.batch is not None)

    def _start_workers(self):
        """As many workers as there is work for, up to the number asked for."""
        wanted = min(self.workers, self._busy() + len(self.ledger.pending))
        while len(self.slots) < wanted:
            ours, theirs = self.context.Pipe()
            process = self.context.Process(target=_worker, args=(theirs, self.function_name, self.out),
                                           name=f"qob_dataset worker {len(self.slots) + 1}")
            # Ctrl-C reaches the workers too, while they start and before they can ignore it:
            # they are born with it blocked.
            blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
            try:
                with emulator_threads(max(1, (os.cpu_count() or 1) // self.workers)):
                    process.start()  # a spawned process takes the environment as it is now
            finally:
                signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
            theirs.close()
            self.slots.append(_Slot(process, ours))

    def _hand_out(self):
        for slot in self.slots:
            if slot.ready and slot.batch is None:
                batch = self.ledger.next_batch()
                if batch is None:
                    return
                slot.batch = batch
                try:
                    slot.conn.send(batch)
                except OSError:
                    pass  # the worker is dead: its sentinel says so and its batch goes back

    def _service(self, slot: _Slot):
        """Reads what the worker sent, then sees whether it is still alive."""
        closed = False
        while slot.conn.poll():
            try:
                kind, payload = slot.conn.recv()
            except Exception:  # closed, or a message cut short by the worker's death
                closed = True
                break
            if kind == "fatal":
                raise ValueError(payload)
            if kind == "ready":
                slot.ready = True
            elif kind == "done":
                batch, slot.batch = slot.batch, None
                self.on_settled(self.ledger.finished(batch, payload))
        if closed or not slot.process.is_alive():
            slot.process.join(KILL_SECONDS)
            if slot.process.exitcode is None:
                slot.process.kill()
                slot.process.join()
            self.slots.remove(slot)
            slot.conn.close()
            reason = death_reason(slot.process.exitcode)
            self.on_settled(self.ledger.died(slot.batch, reason))

    def _stop(self):
        """Tells idle workers to leave, and waits for them."""
        for slot in self.slots:
            try:
                slot.conn.send(None)
            except OSError:
                pass
        for slot in self.slots:
            slot.process.join(STOP_SECONDS)

    def _terminate(self):
        """Ends every worker still there (after Ctrl-C, or an error in the supervisor)."""
        for slot in self.slots:
            if slot.process.is_alive():
                slot.process.terminate()
        for slot in self.slots:
            slot.process.join(KILL_SECONDS)
            if slot.process.is_alive():
                slot.process.kill()
                slot.process.join()
            slot.conn.close()
        self.slots = []
