"""What a generation run did, counted the same whether local processes or Ray made the samples."""

import dataclasses

SHOWN_FAILURES = 10  # failures listed by name when printed; the rest are counted


@dataclasses.dataclass
class Failure:
    index: int
    reason: str


@dataclasses.dataclass
class Summary:
    """requested: the count asked for. made: samples made in this run. skipped: samples already
    there when it started. retried: sample attempts made again, after a reported failure or after
    their worker died. failed: samples given up, each with its reason. worker_deaths: workers that
    died while making a batch. seconds: per stage of making a sample, as the workers name them
    (capture, labels, writing, ...), summed over the samples whose worker reported them (a
    sample finished by a worker that died before reporting counts as made, untimed).
    wall: the run's seconds, preparing the folder included."""

    requested: int
    made: int = 0
    skipped: int = 0
    retried: int = 0
    failed: list = dataclasses.field(default_factory=list)  # of Failure, by index
    worker_deaths: int = 0
    seconds: dict = dataclasses.field(default_factory=dict)
    timed: int = 0  # samples whose seconds are in `seconds`
    wall: float = 0.0
    interrupted: bool = False

    @property
    def complete(self) -> bool:
        """Every requested sample is in the folder."""
        return not self.failed and not self.interrupted and self.made + self.skipped == self.requested

    def __str__(self) -> str:
        lines = [f"{self.made} samples made, {self.skipped} already there, {len(self.failed)} failed, "
                 f"{self.retried} retried, of {self.requested} ({self.wall:.1f} s)"]
        if self.timed:
            parts = ", ".join(f"{stage} {spent:.1f} s" for stage, spent in self.seconds.items())
            mean = sum(self.seconds.values()) / self.timed
            lines.append(f"time in workers: {parts} ({mean:.2f} s a sample)")
        if self.worker_deaths:
            lines.append(f"worker deaths: {self.worker_deaths}")
        if self.failed:
            lines.append("failed:")
            lines.extend(f"  {f.index}: {f.reason}" for f in self.failed[:SHOWN_FAILURES])
            if len(self.failed) > SHOWN_FAILURES:
                lines.append(f"  and {len(self.failed) - SHOWN_FAILURES} more")
        if self.interrupted:
            lines.append("interrupted: the samples made are kept; the same command makes the rest")
        return "\n".join(lines)
