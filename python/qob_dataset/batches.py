"""The batches a run still has to make and what became of each sample: the bookkeeping that the
local supervisor and the Ray driver share, so that both retry, give up and count alike."""

import collections
import itertools

from . import layout
from .summary import Failure, Summary

# A sample whose making kills its worker this many times, made alone, is given up: it would kill
# every worker it is handed to.
DEATHS_PER_SAMPLE = 3
# Workers dying this many times in a row (at least; twice the workers when there are more) with
# no sample made in between means they cannot work at all (a library that crashes on loading,
# a node out of memory): the run gives up what is left rather than spending it on deaths.
DEATHS_IN_A_ROW = 10


def default_batch_size(samples: int, workers: int) -> int:
    """Batches of up to 8 samples, fewer for a small run so each worker gets several batches.
    A sample takes seconds and a batch's hand-over milliseconds, so 8 amortise it many times
    over, while a worker that dies loses at most 8 samples' work."""
    return max(1, min(8, -(-samples // (4 * max(1, workers)))))


def chunks(indices, size):
    iterator = iter(indices)
    while chunk := list(itertools.islice(iterator, size)):
        yield chunk


class Ledger:
    """Hands out batches of the indices to make and takes back what became of them. A sample is
    settled once made or given up; the run is over when all are."""

    def __init__(self, out: str, indices: list[int], retries: int, summary: Summary, batch_size=None):
        self.out = out
        self.indices = indices
        self.batch_size = batch_size
        self.retries = retries
        self.summary = summary
        self.pending = collections.deque()
        self.unsettled = len(indices)
        self.failures = collections.Counter()  # reported failures per sample
        self.deaths = collections.Counter()  # worker deaths charged to each sample
        self.deaths_in_a_row = 0
        self.deaths_to_give_up = DEATHS_IN_A_ROW

    def start(self, workers: int):
        """Cuts the indices into batches, once the runner knows how many workers it has."""
        self.batch_size = self.batch_size or default_batch_size(len(self.indices), workers)
        self.pending.extend(chunks(self.indices, self.batch_size))
        self.deaths_to_give_up = max(DEATHS_IN_A_ROW, 2 * workers)

    @property
    def done(self) -> bool:
        return self.unsettled == 0

    def next_batch(self):
        """The next batch to hand to a worker, or None while there is none."""
        return self.pending.popleft() if self.pending else None

    def finished(self, batch: list[int], results: list[dict]) -> int:
        """Takes a worker's results for batch (one per index, in order, as batch_call.call gives
        them). A sample is made when its folder is in place, whatever its result says; the others
        go back for another try until they have had `retries`. Returns how many samples this
        settled."""
        settled, again = 0, []
        for index, result in zip(batch, results):
            if layout.sample_done(self.out, index):
                self._made(result["seconds"] if result["ok"] else None)
                settled += 1
                continue
            reason = (result["reason"] if not result["ok"] else
                      "reported made, but its folder is not in place (is the output folder shared "
                      "with the workers?)")
            self.failures[index] += 1
            if self.failures[index] > self.retries:
                self._give_up(index, reason)
                settled += 1
            else:
                again.append(index)
        self._again(again)
        return settled

    def died(self, batch, reason: str) -> int:
        """A worker died making batch (None when it had none yet). Its samples already in place
        count as made. Which of the others killed it is not known, so each goes back as a batch
        of its own; a sample that dies alone DEATHS_PER_SAMPLE times is given up. Returns how
        many samples this settled."""
        settled, missing = 0, []
        for index in batch or []:
            if layout.sample_done(self.out, index):
                self._made(None)
                settled += 1
            else:
                missing.append(index)
        self.summary.worker_deaths += 1
        self.deaths_in_a_row += 1
        if len(missing) == 1:
            index = missing[0]
            self.deaths[index] += 1
            if self.deaths[index] >= DEATHS_PER_SAMPLE:
                self._give_up(index, f"its worker died {DEATHS_PER_SAMPLE} times making it, last "
                                     f"{reason}")
                settled += 1
                missing = []
        self._again(missing, alone=True)
        if self.deaths_in_a_row >= self.deaths_to_give_up:
            settled += self.give_up_all(f"not made: workers died {self.deaths_in_a_row} times in a "
                                        f"row without making a sample, last {reason}")
        return settled

    def give_up_all(self, reason: str) -> int:
        """Gives up every sample still waiting for a worker. Returns how many."""
        count = 0
        while self.pending:
            for index in self.pending.popleft():
                self._give_up(index, reason)
                count += 1
        return count

    def _made(self, seconds):
        self.summary.made += 1
        self.unsettled -= 1
        self.deaths_in_a_row = 0
        if seconds is not None:
            self.summary.timed += 1
            for stage, spent in seconds.items():
                self.summary.seconds[stage] = self.summary.seconds.get(stage, 0.0) + spent

    def _give_up(self, index: int, reason: str):
        self.summary.failed.append(Failure(index, reason))
        self.unsettled -= 1

    def _again(self, indices: list[int], alone: bool = False):
        self.summary.retried += len(indices)
        self.pending.extend(chunks(indices, 1 if alone else self.batch_size))
