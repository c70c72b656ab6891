"""The emulator's control API: journal, injected answers, reset, thread safety."""

import pytest

import PyQOB
import qob_emulator
from support.threads import run_concurrently


def test_journal_lists_calls_oldest_first(emulator):
    PyQOB.GetVersion()
    PyQOB.GetLastError()
    assert emulator.journal() == ["GetVersion()", "GetLastError()"]
    emulator.clear_journal()
    assert emulator.journal() == []


def test_journal_keeps_the_newest_ten_thousand(emulator):
    for _ in range(10005):
        PyQOB.GetLastError()
    PyQOB.GetVersion()
    lines = emulator.journal()
    assert len(lines) == 10000
    assert lines[-1] == "GetVersion()"


def test_injected_calls_are_still_journalled(emulator):
    emulator.inject("GetVersion", "result=null")
    PyQOB.GetVersion()
    assert emulator.journal() == ["GetVersion()"]


def test_times_and_queued_answers(emulator):
    emulator.inject("GetLastError", "result=-1 times=2")
    emulator.inject("GetLastError", "result=-2")
    assert [PyQOB.GetLastError() for _ in range(4)] == [-1, -1, -2, 0]


def test_answers_apply_to_their_operation_only(emulator):
    emulator.inject("GetLastError", "result=-3")
    assert PyQOB.GetVersion() is not None
    assert PyQOB.GetLastError() == -3


@pytest.mark.parametrize("operation, answer", [
    ("NoSuchOperation", "result=1"),
    ("getversion", "result=null"),
    ("GetVersion", "result=1"),
    ("GetVersion", "colour=red"),
    ("GetVersion", "sparkly"),
    ("GetVersion", 'text="unterminated'),
    ("GetVersion", 'text="\\xZZ"'),
    ("GetLastError", "result=maybe"),
    ("GetLastError", "times=0"),
    ("GetLastError", "delay_ms=-1"),
    ("GetLastError", "count=-1"),
    ("GetLastError", "error=x"),
    ("SystemInit", "result=2"),
    ("SystemShutdown", "result=true"),
])
def test_malformed_injections_are_refused(emulator, operation, answer):
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        emulator.inject(operation, answer)
    assert refused.value.code < 0
    assert str(refused.value).startswith("qobemu_inject: ")
    assert PyQOB.GetLastError() == refused.value.code


def test_a_refused_answer_queues_nothing(emulator):
    with pytest.raises(qob_emulator.EmulatorError):
        emulator.inject("GetLastError", "result=-9 sparkly")
    emulator.inject("GetLastError", "result=-8")
    assert PyQOB.GetLastError() == -8


@pytest.mark.parametrize("answer", [
    "result=true", "result=false", "untouched", "count=20 untouched", 'text="x y"',
    "error=-3", 'message="m"', "delay_ms=0", "times=3",
])
def test_well_formed_injections_are_accepted(emulator, answer):
    assert emulator.inject("SystemInit", answer) == 0


def test_reset_drops_answers_and_journal(emulator):
    emulator.inject("GetVersion", "result=null")
    PyQOB.GetLastError()
    emulator.reset()
    assert emulator.journal() == []
    assert PyQOB.GetVersion() is not None


def test_concurrent_calls_are_safe(emulator):
    def worker(n):
        for i in range(300):
            emulator.inject("GetVersion", 'error=%d message="t%d"' % (-1 - n, n))
            PyQOB.GetVersion()
            code, message = PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()
            # Answers are shared by all threads, but each thread sees its own last error.
            assert code < 0 and message == "t%d" % (-1 - code)
            if i % 50 == 0:
                emulator.journal()

    run_concurrently(worker, 8)
    assert len(emulator.journal()) == 8 * 300 * 3


@pytest.mark.parametrize("function, enumeration, what", [
    (PyQOB.SystemListDeviceTypeToString, PyQOB.SystemListDeviceTypeEnum, "device type"),
    (PyQOB.ImageTypeToString, PyQOB.ImageTypeEnum, "image type"),
    (PyQOB.PointMapTypeToString, PyQOB.PointMapTypeEnum, "point map type"),
])
def test_values_without_a_name_give_none_and_a_reason(function, enumeration, what):
    assert function(enumeration(7)) is None
    assert PyQOB.GetLastError() == -1
    assert PyQOB.GetLastErrorMessage().endswith(": 7 is no " + what)
    assert function(enumeration(1)) is not None
    assert PyQOB.GetLastError() == 0
