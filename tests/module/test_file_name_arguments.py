"""File names with a NUL in them: the SDK takes C strings, so such a name would reach it cut at the
NUL and name another file. Every file-name argument refuses it with ValueError, as Python's own
open() does, before any SDK call and without touching a file."""

import os
import re

import pytest

import PyQOB
import qob_emulator
from PyQOB import PointMapUnitEnum
from support.cameras import x1_device, x2_device

MM = PointMapUnitEnum.Millimeter


@pytest.fixture
def objects():
    """An X1 that has captured (its image, point map, its size, and depth map) and an X2."""
    qob_emulator.configure([x1_device(), x2_device()])
    assert PyQOB.SystemInit()
    x1 = PyQOB.X1.Create(PyQOB.SystemFindDevice("QX1TEST0001"))
    x2 = PyQOB.X2.Create(PyQOB.SystemFindDevice("QX2TEST0001"))
    assert x1.Open() and x1.Capture(), PyQOB.GetLastErrorMessage()
    point_map = x1.GetPointMap()
    yield {"x1": x1, "x2": x2, "image": x1.GetImage(), "point_map": point_map,
           "size": point_map.GetSize(), "depth_map": x1.GetDepthMap()}
    PyQOB.X1.Destroy(x1)
    PyQOB.X2.Destroy(x2)
    PyQOB.SystemShutdown()


# (extension, the call with a file name; for readers, the call that writes what they read)
WRITERS = {
    "Image.SaveImage": (".png", lambda o, name: o["image"].SaveImage(name)),
    "DepthMap.SaveDepthMap": (".npy", lambda o, name: o["depth_map"].SaveDepthMap(name, True)),
    "PointMap.Save": (".ply", lambda o, name: o["point_map"].Save(name)),
    "PointMap.SaveWithImage": (".ply",
                               lambda o, name: o["point_map"].SaveWithImage(name, o["image"])),
    "X1.SaveSettingToFile": (".json", lambda o, name: o["x1"].SaveSettingToFile(name)),
    "X2.SaveSettingToFile": (".json", lambda o, name: o["x2"].SaveSettingToFile(name)),
}
READERS = {
    "Image.CreateFromFile": ("Image.SaveImage",
                             lambda o, name: PyQOB.Image.CreateFromFile(name).IsValid()),
    "PointMap.CreateFromFile": ("PointMap.Save", lambda o, name: PyQOB.PointMap.CreateFromFile(
        name, o["size"], MM).IsValid()),
    "X1.LoadSettingFromFile": ("X1.SaveSettingToFile",
                               lambda o, name: o["x1"].LoadSettingFromFile(name)),
    "X2.LoadSettingFromFile": ("X2.SaveSettingToFile",
                               lambda o, name: o["x2"].LoadSettingFromFile(name)),
}
ENCODINGS = [pytest.param(str, id="str"), pytest.param(os.fsencode, id="bytes")]


def names(folder, extension, encode):
    """The file a name holding a NUL would reach cut short, and that name."""
    kept = str(folder / ("a" + extension))
    return kept, encode(kept + "\0b" + extension)


def refuses_before_the_sdk(call, name, folder):
    before = sorted(os.listdir(folder))
    qob_emulator.clear_journal()
    with pytest.raises(ValueError, match="^embedded null byte$"):
        call(name)
    assert qob_emulator.journal() == []
    assert sorted(os.listdir(folder)) == before


@pytest.mark.parametrize("encode", ENCODINGS)
@pytest.mark.parametrize("method", WRITERS)
def test_a_writer_refuses_a_name_with_nul_and_writes_nothing(objects, tmp_path, method, encode):
    extension, write = WRITERS[method]
    kept, name = names(tmp_path, extension, encode)
    refuses_before_the_sdk(lambda n: write(objects, n), name, tmp_path)
    # The file the cut name means is one the call writes, so nothing but the NUL kept it out.
    assert write(objects, kept) and os.listdir(tmp_path) == [os.path.basename(kept)]


@pytest.mark.parametrize("encode", ENCODINGS)
@pytest.mark.parametrize("method", READERS)
def test_a_reader_refuses_a_name_with_nul_even_when_the_cut_name_exists(objects, tmp_path, method,
                                                                        encode):
    writer, read = READERS[method]
    extension, write = WRITERS[writer]
    kept, name = names(tmp_path, extension, encode)
    assert write(objects, kept) and read(objects, kept)
    refuses_before_the_sdk(lambda n: read(objects, n), name, tmp_path)


# The module's other text parameters: serial numbers and network addresses.
NOT_FILE_NAMES = {"SystemFindDevice", "Device.SetNetworkConfig"}


def text_taking_callables():
    """Every function and method of the module with a parameter shown as str."""
    found = set()
    owners = [("", PyQOB)] + [(name + ".", value) for name, value in vars(PyQOB).items()
                              if isinstance(value, type)]
    for prefix, owner in owners:
        for name in vars(owner):
            doc = getattr(getattr(owner, name), "__doc__", None) or ""
            if re.search(r"\(.*\b\w+: str\b", doc):
                found.add(prefix + name)
    return found


def test_every_file_name_argument_is_covered():
    assert text_taking_callables() == set(WRITERS) | set(READERS) | NOT_FILE_NAMES
