"""python -m qob_dataset: exit status, messages and help."""

import functools
import json
import re
import subprocess
import sys
import types

import pytest

import fake_batch
import qob_dataset
from qob_dataset import layout, runner
from qob_dataset.__main__ import main

GENERATE_OPTIONS = ["SPEC.json", "OUT", "--count", "--workers", "--ray", "--batch-size", "--retries",
                    "--no-progress"]


@pytest.fixture
def fake_maker(monkeypatch, spec):
    """The CLI's runs make their samples with the fake sample maker."""
    monkeypatch.setattr(runner, "generate",
                        functools.partial(runner.generate, batch_function=fake_batch.FUNCTION))
    return spec


@pytest.mark.parametrize("plan, extra, status, printed", [
    ({}, [], 0, "5 samples made, 0 already there, 0 failed"),
    ({"fail_always": [2]}, ["--retries", "0"], 1, "failed:\n  2: no room for sample 2\n"),
    ({"die_always": [3]}, ["--batch-size", "1"], 1, "  3: its worker died 3 times making it, last killed by signal SIGKILL"),
])
def test_generate_exits_0_only_when_every_sample_is_there(fake_maker, tmp_path, capsys, plan, extra,
                                                         status, printed):
    out = str(tmp_path / "set")
    fake_batch.write_plan(out, **plan)
    assert main(["generate", fake_maker, out, "--count", "5", "--workers", "2", "--no-progress",
                 *extra]) == status
    assert printed in capsys.readouterr().out
    assert main(["generate", fake_maker, out, "--count", "5", "--no-progress", *extra]) == status


@pytest.mark.parametrize("spec_text, arguments, message", [
    ('{"parts": []}', ["--count", "3"], "a spec names its 'parts'"),
    (None, ["--count", "3"], "No such file"),
    ('{"parts": ["bracket"]}', ["--count", "-1"], "count must be at least 0"),
    ('{"parts": ["bracket"]}', ["--count", "3", "--workers", "0"], "workers must be at least 1"),
])
def test_usage_and_spec_errors_exit_2_with_a_message(fake_maker, tmp_path, capsys, spec_text, arguments,
                                                     message):
    spec = tmp_path / "this.json"
    if spec_text is not None:
        spec.write_text(spec_text)
    assert main(["generate", str(spec), str(tmp_path / "set"), *arguments, "--no-progress"]) == 2
    stderr = capsys.readouterr().err
    assert message in stderr and "Traceback" not in stderr


def test_ray_without_ray_names_the_extra_to_install(fake_maker, tmp_path, capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "ray", None)  # as if not installed: importing it fails
    out = tmp_path / "set"
    assert main(["generate", fake_maker, str(out), "--count", "3", "--ray", "auto"]) == 2
    assert "pip install 'PyQOB[ray]'" in capsys.readouterr().err
    assert not any(layout.sample_done(str(out), i) for i in range(3))


def test_check_passes_on_the_set_and_its_status(monkeypatch, tmp_path):
    seen = []
    check = types.ModuleType("qob_dataset.check")
    check.main = lambda out: seen.append(out) or 1
    monkeypatch.setitem(sys.modules, "qob_dataset.check", check)
    monkeypatch.setattr(qob_dataset, "check", check, raising=False)
    assert main(["check", str(tmp_path)]) == 1
    assert seen == [str(tmp_path)]


def test_check_missing_from_the_installation_exits_2(monkeypatch, tmp_path, capsys):
    monkeypatch.setitem(sys.modules, "qob_dataset.check", None)
    monkeypatch.delattr(qob_dataset, "check", raising=False)
    assert main(["check", str(tmp_path)]) == 2
    assert "check is not part of this installation" in capsys.readouterr().err


def run_cli(*arguments):
    return subprocess.run([sys.executable, "-m", "qob_dataset", *arguments], capture_output=True,
                          text=True, timeout=120)


def test_help_describes_every_option():
    result = run_cli("generate", "--help")
    assert result.returncode == 0, result.stderr
    # Each argument's entry: from its name, at the start of an indented line, to the next one.
    entries = {}
    for entry in re.split(r"\n  (?=[-A-Z])", result.stdout):
        entries[entry.split()[0]] = " ".join(entry.split())
    for option in GENERATE_OPTIONS:
        assert option in entries, option
    for option in GENERATE_OPTIONS[3:]:
        assert "default" in entries[option].lower(), entries[option]
    assert "shares" in entries["--ray"]  # the output folder must be shared by every node
    commands = run_cli("--help")
    assert "generate" in commands.stdout and "check" in commands.stdout


@pytest.mark.parametrize("arguments", [
    ["generate", "{spec}", "{out}"],  # --count is required
    ["generate", "{spec}", "{out}", "--count", "three"],
    ["unknown"],
])
def test_usage_errors_exit_2_from_the_command_line(tmp_path, arguments):
    spec = tmp_path / "spec.json"
    spec.write_text(json.dumps({"parts": ["bracket"]}))
    result = run_cli(*[a.format(spec=spec, out=tmp_path / "set") for a in arguments])
    assert result.returncode == 2
    assert "usage:" in result.stderr and "Traceback" not in result.stderr


def test_a_spec_that_is_not_json_exits_2_without_a_traceback(tmp_path):
    spec = tmp_path / "spec.json"
    spec.write_text("{parts: bracket")
    result = run_cli("generate", str(spec), str(tmp_path / "set"), "--count", "2", "--no-progress")
    assert result.returncode == 2
    assert result.stderr.startswith("qob_dataset: ") and "Traceback" not in result.stderr
