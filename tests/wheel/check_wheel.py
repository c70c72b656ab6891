"""make test-wheel: the built wheel installed into a fresh virtual environment outside the source
tree, where the README's quick start and an example must run, importing nothing from the tree.

    python tests/wheel/check_wheel.py --python PYTHON3.10 WHEEL

The environment is made in a new folder under the system's temporary directory with the given
interpreter, the wheel installed with its dependencies from the package index. Every run there
starts in that folder with no PYTHONPATH and none of the emulator's settings, and ends by listing
what the process imported and mapped: any module or shared object from the source tree, or a
libQOB that is not the wheel's, fails the check. The folder is removed unless --keep is given.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# Runs a script as __main__, then reports where everything it used came from.
DRIVER = r'''
import os, runpy, sys
script, root = sys.argv[1], sys.argv[2]
sys.argv = sys.argv[2:]
sys.argv[0] = script
runpy.run_path(script, run_name="__main__")
import PyQOB, qob_emulator
within = lambda path: os.path.realpath(path).startswith(root + os.sep)
modules = sorted(m.__file__ for m in list(sys.modules.values()) if getattr(m, "__file__", None))
with open("/proc/self/maps") as maps:
    mapped = sorted({fields[-1] for fields in map(str.split, maps)
                     if len(fields) == 6 and ".so" in os.path.basename(fields[-1])})
import sysconfig
print("@@ site", os.path.realpath(sysconfig.get_paths()["purelib"]))
print("@@ PyQOB", os.path.realpath(PyQOB.__file__))
print("@@ qob_emulator", os.path.realpath(qob_emulator.__file__))
for path in modules + mapped:
    if within(path):
        print("@@ from the source tree:", path)
for path in mapped:
    if "libQOB" in os.path.basename(path) or "embree" in os.path.basename(path):
        print("@@ mapped", os.path.realpath(path))
'''


def quick_start():
    """The first Python code block of the README."""
    found = re.search(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.DOTALL)
    if not found:
        raise SystemExit("README.md has no python code block to run")
    return found.group(1)


def run(command, **kwargs):
    print("+", " ".join(map(str, command)), flush=True)
    return subprocess.run(command, check=True, **kwargs)


def clean_environment():
    return {key: value for key, value in os.environ.items()
            if key not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "PYTHONSTARTUP")
            and not key.startswith("QOB_")}


def check_run(python, folder, script, *args):
    """Runs script in the environment; fails on anything taken from outside the wheel."""
    done = run([python, "driver.py", str(script), str(ROOT), *args], cwd=folder,
               env=clean_environment(), capture_output=True, text=True)
    print(done.stdout, end="")
    report = [line[3:] for line in done.stdout.splitlines() if line.startswith("@@ ")]
    site = next(line[len("site "):] for line in report if line.startswith("site "))
    problems = [line for line in report if line.startswith("from the source tree")]
    for line in report:
        kind, _, path = line.partition(" ")
        if kind in ("PyQOB", "qob_emulator", "mapped") and not path.startswith(str(site) + os.sep):
            problems.append(f"{kind} not from the wheel: {path}")
    if not any(line.startswith("mapped") and "libQOB.so.1" in line for line in report):
        problems.append("libQOB.so.1 was not mapped")
    if problems:
        raise SystemExit(f"{script.name}:\n  " + "\n  ".join(problems))
    print(f"{script.name}: ran from the wheel alone")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--python", required=True, help="the CPython 3.10 to make the environment with")
    parser.add_argument("--keep", action="store_true", help="keep the environment's folder")
    parser.add_argument("wheel", type=Path)
    args = parser.parse_args()
    folder = Path(tempfile.mkdtemp(prefix="pyqob-wheel-")).resolve()
    if str(folder).startswith(str(ROOT) + os.sep):
        raise SystemExit(f"the temporary folder {folder} lies inside the source tree")
    try:
        run([args.python, "-m", "venv", str(folder / "venv")], env=clean_environment())
        python = folder / "venv" / "bin" / "python"
        run([python, "-m", "pip", "install", "-q", str(args.wheel.resolve())], cwd=folder,
            env=clean_environment())
        (folder / "driver.py").write_text(DRIVER)
        (folder / "quick_start.py").write_text(quick_start())
        check_run(python, folder, folder / "quick_start.py")
        example = folder / "capture_x1.py"
        shutil.copy(ROOT / "examples" / "capture_x1.py", example)
        check_run(python, folder, example, str(folder / "out"))
        written = sorted(p.name for p in (folder / "out").iterdir())
        print("capture_x1.py wrote", ", ".join(written))
        if not (folder / "cloud.ply").stat().st_size or not written:
            raise SystemExit("the runs wrote no files")
    finally:
        if args.keep:
            print("kept", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
