"""Calling the batch function in a worker process, local or Ray: finding it by its
"module:function" name, and turning whatever it does into one result per sample."""

import importlib
import numbers
import traceback

DEFAULT = "qob_dataset.worker:run_batch"


def check_name(name) -> str:
    """The name's form alone, checked in the driver: it imports nothing there (the batch function
    may set up an emulator on import), so a name that does not resolve shows in the workers."""
    if not isinstance(name, str):
        raise TypeError(f"batch_function must be a 'module:function' string, not {type(name).__name__}")
    module, _, function = name.partition(":")
    if not module or not function or ":" in function:
        raise ValueError(f"batch_function must be 'module:function', got {name!r}")
    return name


def resolve(name: str):
    """The function that name denotes. Raises ValueError saying what is missing."""
    module_name, _, function_name = check_name(name).partition(":")
    try:
        module = importlib.import_module(module_name)
    except Exception as error:  # missing, or raising on import: either way there is no function
        raise ValueError(f"batch function {name!r}: cannot import {module_name!r}: "
                         f"{type(error).__name__}: {error}") from error
    function = getattr(module, function_name, None)
    if not callable(function):
        raise ValueError(f"batch function {name!r}: {module_name} has no function {function_name!r}")
    return function


def _plain(index: int, result: dict) -> dict:
    """A result of plain values only, so that it always pickles back to the driver."""
    if result.get("ok"):
        seconds = result.get("seconds")
        if isinstance(seconds, dict):
            seconds = {str(k): float(v) for k, v in seconds.items() if isinstance(v, numbers.Real)}
        return {"index": index, "ok": True, "seconds": seconds if isinstance(seconds, dict) else None}
    return {"index": index, "ok": False, "reason": str(result.get("reason") or "no reason given")}


def call(function, out: str, indices: list[int]) -> list[dict]:
    """The batch function's results for indices, one per index in order, made of plain values.
    A function that raises, or leaves an index out, gives failures for those samples instead of
    losing the batch."""
    try:
        results = function(out, list(indices))
    except Exception as error:  # a fault of the batch function: its samples fail, the worker goes on
        last = traceback.format_exception_only(type(error), error)[-1].strip()
        return [{"index": i, "ok": False, "reason": f"the batch function raised {last}"} for i in indices]
    by_index = {}
    if isinstance(results, list):
        for result in results:
            if isinstance(result, dict) and result.get("index") in indices:
                by_index.setdefault(result["index"], result)
    return [_plain(i, by_index[i]) if i in by_index else
            {"index": i, "ok": False, "reason": "the batch function gave no result for it"}
            for i in indices]
