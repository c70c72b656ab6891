"""A stand-in sample maker for the runner's tests, importable by worker processes (local and
Ray) by the name "fake_batch:run_batch".

It writes a small folder per sample whose bytes depend on the index alone, into a temporary
folder renamed into place whole, as the real maker does. What it should do wrong comes from
OUT/.fake/plan.json, if there is one; it then also records each sample it makes in OUT/.fake/made/.
Without a plan it writes nothing but the samples, so two sets it made compare file for file.
"""

import json
import os
import signal
import time
import uuid

from qob_dataset import layout

FUNCTION = "fake_batch:run_batch"
SECONDS = {"capture": 1.0, "labels": 0.5, "writing": 0.25}  # what it reports for each sample

# How a plan's "die" entries end a worker.
DEATHS = {
    "exit": lambda: os._exit(3),
    "kill": lambda: os.kill(os.getpid(), signal.SIGKILL),
    "segfault": lambda: os.kill(os.getpid(), signal.SIGSEGV),
}


def control(out) -> str:
    return os.path.join(out, ".fake")


def write_plan(out, **plan):
    """Plans faults for samples by index. Keys:
    die_once: [i] — the first worker making sample i dies, as `death` says ("exit", "kill",
        "segfault"), before writing it;
    die_always: [i] — every worker making sample i dies (killed);
    die_at_start: [i] — every worker handed a batch holding i dies before making any of it;
    fail_once: [i] / fail_always: [i] — sample i is reported failed once / every time;
    interrupt: [i] — the worker making sample i sends itself SIGINT (a terminal's Ctrl-C) first;
    raise_always: [i] — the function raises on reaching sample i, every time;
    claim: [i] — sample i is reported made, but not written;
    sleep: seconds spent on each sample."""
    os.makedirs(os.path.join(control(out), "made"), exist_ok=True)
    with open(os.path.join(control(out), "plan.json"), "w", encoding="utf-8") as f:
        json.dump(plan, f)


def times_made(out) -> dict:
    """How many times each sample was made (written) under a plan, by index."""
    counts = {}
    for name in os.listdir(os.path.join(control(out), "made")):
        index = int(name.split(".")[0])
        counts[index] = counts.get(index, 0) + 1
    return counts


def sample_files(index: int) -> dict:
    """The files of sample index: names and bytes, from the index alone."""
    return {"scene.json": json.dumps({"index": index, "parts": index % 5}).encode(),
            "depth.bin": bytes((index * 7 + k) % 256 for k in range(64))}


def _first_time(out, what: str, index: int) -> bool:
    """True the first time this is asked, over all processes."""
    try:
        os.close(os.open(os.path.join(control(out), f"{what}-{index}"), os.O_CREAT | os.O_EXCL))
        return True
    except FileExistsError:
        return False


def _write(out, index: int):
    final = layout.sample_dir(out, index)
    temporary = os.path.join(os.path.dirname(final), f".{index}.{uuid.uuid4().hex}")
    os.makedirs(temporary)
    for name, data in sample_files(index).items():
        with open(os.path.join(temporary, name), "wb") as f:
            f.write(data)
    os.rename(temporary, final)


def run_batch(out, indices):
    try:
        with open(os.path.join(control(out), "plan.json"), encoding="utf-8") as f:
            plan = json.load(f)
    except FileNotFoundError:
        plan = None
    if plan is not None and set(indices) & set(plan.get("die_at_start", [])):
        DEATHS["kill"]()
    results = []
    for index in indices:
        if plan is not None:
            time.sleep(plan.get("sleep", 0))
            if index in plan.get("interrupt", []):
                os.kill(os.getpid(), signal.SIGINT)
            if index in plan.get("raise_always", []):
                raise RuntimeError(f"no emulator for sample {index}")
            if index in plan.get("claim", []):
                results.append({"index": index, "ok": True, "seconds": dict(SECONDS)})
                continue
            if index in plan.get("die_always", []):
                DEATHS["kill"]()
            if index in plan.get("die_once", []) and _first_time(out, "died", index):
                DEATHS[plan.get("death", "exit")]()
            if index in plan.get("fail_always", []) or (
                    index in plan.get("fail_once", []) and _first_time(out, "failed", index)):
                results.append({"index": index, "ok": False, "reason": f"no room for sample {index}"})
                continue
        _write(out, index)
        if plan is not None:
            open(os.path.join(control(out), "made", f"{index}.{uuid.uuid4().hex}"), "w").close()
        results.append({"index": index, "ok": True, "seconds": dict(SECONDS)})
    return results


def prepare(spec_path, out):
    """The sample maker's preparation, reduced to what the runner relies on: a bad spec raises
    ValueError, a good one is kept in out."""
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    if not isinstance(spec, dict) or not spec.get("parts"):
        raise ValueError(f"{spec_path}: a spec names its 'parts'")
    os.makedirs(os.path.join(out, "qob"), exist_ok=True)
    with open(os.path.join(out, layout.SPEC_FILE), "w", encoding="utf-8") as f:
        json.dump(spec, f)
    return spec
