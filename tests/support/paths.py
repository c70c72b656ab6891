"""Places in the repository that the tests read, and the examples as modules."""

import importlib.util
import pathlib
import sys

TESTS = pathlib.Path(__file__).resolve().parent.parent
ROOT = TESTS.parent
EXAMPLES = ROOT / "examples"


def load_example(name):
    """examples/<name> as a module, with the modules it imports from examples/ beside it."""
    found = importlib.util.spec_from_file_location(name[:-3], EXAMPLES / name)
    module = importlib.util.module_from_spec(found)
    sys.path.insert(0, str(EXAMPLES))
    try:
        found.loader.exec_module(module)
    finally:
        sys.path.remove(str(EXAMPLES))
    return module
