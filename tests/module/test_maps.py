"""Depth, confidence and correspondence maps. They come only from cameras; without one, what the
all-zero handle gives is tested here."""

import os

import pytest

import PyQOB
import qob_emulator
from support.threads import releases_gil

MAPS = [PyQOB.DepthMap, PyQOB.ConfidenceMap, PyQOB.CorrespondMap]


@pytest.mark.parametrize("make", MAPS)
def test_all_zero_handle(make):
    name = make.__name__
    qob_emulator.clear_journal()
    the_map = make()
    assert not the_map.IsValid()
    size = the_map.GetSize()
    assert (size.width, size.height) == (0, 0)
    assert qob_emulator.journal() == [f"{name}::IsValid()", f"{name}::GetSize()"]
    assert PyQOB.GetLastErrorMessage() == f"{name}::GetSize: the handle names no live " + {
        "DepthMap": "depth map",
        "ConfidenceMap": "confidence map",
        "CorrespondMap": "correspondence map",
    }[name]


@pytest.mark.parametrize("make", MAPS)
def test_get_size_returns_a_new_size(make):
    the_map = make()
    first = the_map.GetSize()
    first.width = 5
    assert the_map.GetSize().width == 0 and the_map.GetSize() is not first


@pytest.mark.parametrize("flag", [True, False])
def test_save_depth_map_passes_its_flag(tmp_path, flag):
    name = str(tmp_path / "depth.npy")
    qob_emulator.clear_journal()
    assert PyQOB.DepthMap().SaveDepthMap(name, flag) is False
    assert qob_emulator.journal() == [f'DepthMap::SaveDepthMap("{name}", {str(flag).lower()})']
    assert "names no live depth map" in PyQOB.GetLastErrorMessage()
    assert os.listdir(tmp_path) == []


def test_save_depth_map_needs_its_flag():
    with pytest.raises(TypeError):
        PyQOB.DepthMap().SaveDepthMap("depth.npy")


def test_save_depth_map_none_name_reaches_the_sdk():
    qob_emulator.clear_journal()
    qob_emulator.inject("DepthMap::SaveDepthMap", "result=true")
    assert PyQOB.DepthMap().SaveDepthMap(None, True) is True
    assert qob_emulator.journal() == ["DepthMap::SaveDepthMap(null, true)"]


@pytest.mark.parametrize(
    "make, shape",
    [(PyQOB.DepthMap, (0, 0)), (PyQOB.ConfidenceMap, (0, 0)), (PyQOB.CorrespondMap, (0, 0, 2))],
)
def test_views_of_the_all_zero_handle(make, shape):
    qob_emulator.clear_journal()
    view = memoryview(make())
    assert (view.format, view.shape, view.readonly) == ("d", shape, False)
    name = make.__name__
    assert qob_emulator.journal() == [f"{name}::GetSize()", f"{name}::GetDataPtr()"]


@pytest.mark.parametrize(
    "operation, call, released",
    [
        ("DepthMap::IsValid", lambda: PyQOB.DepthMap().IsValid(), True),
        ("DepthMap::GetSize", lambda: PyQOB.DepthMap().GetSize(), True),
        ("DepthMap::SaveDepthMap", lambda: PyQOB.DepthMap().SaveDepthMap("d.npy", True), True),
        ("ConfidenceMap::IsValid", lambda: PyQOB.ConfidenceMap().IsValid(), False),
        ("ConfidenceMap::GetSize", lambda: PyQOB.ConfidenceMap().GetSize(), False),
        ("CorrespondMap::IsValid", lambda: PyQOB.CorrespondMap().IsValid(), False),
        ("CorrespondMap::GetSize", lambda: PyQOB.CorrespondMap().GetSize(), False),
    ],
)
def test_gil_rules(operation, call, released):
    assert releases_gil(operation, call) is released
