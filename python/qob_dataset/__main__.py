"""python -m qob_dataset: generate a data set, or check one.

Exit status: 0 when every sample asked for is in place (generate) or the set is sound (check),
1 when samples failed (generate) or check found faults, 2 for a usage error or a bad spec,
130 after Ctrl-C.
"""

import argparse
import signal
import sys

EXTRA = "PyQOB[dataset]"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m qob_dataset",
        description="Labelled data sets (BOP format) of your parts heaped in a bin, each sample "
                    "captured by an emulated device.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    generate = commands.add_parser(
        "generate", help="make the samples of a data set (only those not yet in OUT)",
        description="Makes samples 0 .. N-1 of the data set SPEC describes, into OUT. Samples "
                    "already in OUT are kept: after an interruption or failures, the same command "
                    "makes only what is missing. Exit status 0 when all N samples are in OUT, 1 "
                    "when any failed (listed at the end), 2 for a bad spec or usage.")
    generate.add_argument("spec", metavar="SPEC.json", help="the data set's spec (a JSON file)")
    generate.add_argument("out", metavar="OUT", help="the output folder; created if missing; one "
                          "that holds a set made from another spec is refused")
    generate.add_argument("--count", type=int, required=True, metavar="N",
                          help="how many samples the set has (indices 0 .. N-1); required")
    generate.add_argument("--workers", type=int, metavar="K",
                          help="worker processes on this machine (default 1); with --ray, the "
                               "most Ray tasks at a time (default: the cluster's CPUs)")
    generate.add_argument("--ray", metavar="ADDRESS", dest="ray_address",
                          help="make the samples as tasks on the Ray cluster at ADDRESS, 'auto' "
                               "(a cluster started on this machine) or HOST:PORT of its head. "
                               "Default: no Ray, local processes. Needs pip install "
                               "'PyQOB[ray]' and PyQOB on every node; OUT must be on a "
                               "filesystem that every node shares, as the workers write there")
    generate.add_argument("--batch-size", type=int, metavar="B",
                          help="samples per task handed to a worker (default: up to 8, fewer "
                               "in small runs); a worker that dies loses at most its batch")
    generate.add_argument("--retries", type=int, default=1, metavar="R",
                          help="how many more times a sample that failed is tried before it is "
                               "reported failed (default 1; a sample whose worker dies is "
                               "tried until it has killed 3 workers)")
    generate.add_argument("--no-progress", action="store_true",
                          help="no progress bar (default: a bar of samples made on stderr, "
                               "when stderr is a terminal)")

    check = commands.add_parser("check", help="check a generated data set",
                                description="Checks the data set in OUT. Exit status 0 when it "
                                            "is sound, 1 when faults were found, 2 for usage.")
    check.add_argument("out", metavar="OUT", help="the data set's folder")
    return parser


def _missing_library(error: ModuleNotFoundError) -> int:
    print(f"qob_dataset: {error}; the generator's libraries come with pip install '{EXTRA}'",
          file=sys.stderr)
    return 2


def _generate(args) -> int:
    from .ray_runner import RayMissing
    from .runner import GenerationInterrupted, generate

    try:
        summary = generate(args.spec, args.out, args.count, workers=args.workers,
                           ray_address=args.ray_address, batch_size=args.batch_size,
                           retries=args.retries, progress=not args.no_progress)
    except GenerationInterrupted as interrupted:
        print(interrupted.summary, file=sys.stderr)
        return 130
    except RayMissing as error:
        print(f"qob_dataset: {error}", file=sys.stderr)
        return 2
    except ModuleNotFoundError as error:
        return _missing_library(error)
    except (ValueError, TypeError, OSError) as error:
        print(f"qob_dataset: {error}", file=sys.stderr)
        return 2
    print(summary)
    return 0 if summary.complete else 1


def _check(args) -> int:
    try:
        from . import check
    except ModuleNotFoundError as error:
        if error.name != f"{__package__}.check":
            return _missing_library(error)
        print("qob_dataset: check is not part of this installation", file=sys.stderr)
        return 2
    return int(check.main(args.out))


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def main(argv=None) -> int:
    args = _parser().parse_args(argv)
    # A termination request (a scheduler's, a CI's time-out) stops the workers as Ctrl-C does.
    previous = signal.signal(signal.SIGTERM, _interrupt)
    try:
        return _generate(args) if args.command == "generate" else _check(args)
    finally:
        signal.signal(signal.SIGTERM, previous)


if __name__ == "__main__":
    sys.exit(main())
