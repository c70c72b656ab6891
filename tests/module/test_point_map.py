"""Point maps, their normals and organised PLY files."""

import os

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support.data_files import check_failed_save, read_ply
from support.threads import releases_gil

from PyQOB import ImageTypeEnum, PointMapTypeEnum, PointMapUnitEnum, Size

POINTS_ONLY, POINTS_NORMALS = PointMapTypeEnum.PointsOnly, PointMapTypeEnum.PointsNormals
MM, METER = PointMapUnitEnum.Millimeter, PointMapUnitEnum.Meter


@pytest.fixture
def filled():
    """A point map of the given type with random points (some NaN) and, if any, unit normals."""

    def make(point_type=POINTS_NORMALS, width=7, height=5):
        rng = np.random.default_rng(11)
        point_map = PyQOB.PointMapCreate(point_type, Size(width, height))
        points = np.asarray(point_map)
        points[...] = rng.normal(0, 500, points.shape)
        points[0, 0] = points[height - 1, 2] = np.nan
        normals = point_map.GetNormalDataPtr()
        if normals.IsValid():
            values = rng.normal(size=points.shape)
            np.asarray(normals)[...] = values / np.linalg.norm(values, axis=2, keepdims=True)
        return point_map

    return make


def normals_of(point_map):
    return np.asarray(point_map.GetNormalDataPtr())


def load(path, width=7, height=5, unit=MM):
    return PyQOB.PointMap.CreateFromFile(str(path), Size(width, height), unit)


@pytest.mark.parametrize(
    "point_type, text",
    [(PointMapTypeEnum.__members__["None"], "None"), (POINTS_ONLY, "PointsOnly"), (POINTS_NORMALS, "PointsNormals")],
)
def test_type_text(point_type, text):
    assert PyQOB.PointMapTypeToString(point_type) == text


def test_type_text_none_when_sdk_gives_none():
    qob_emulator.inject("PointMapType::ToString", "result=null")
    assert PyQOB.PointMapTypeToString(POINTS_ONLY) is None


@pytest.mark.parametrize("point_type, code", [(POINTS_ONLY, 1), (POINTS_NORMALS, 2)])
def test_create_asks_sdk_to_allocate(point_type, code):
    qob_emulator.clear_journal()
    point_map = PyQOB.PointMapCreate(point_type, Size(640, 480))
    assert qob_emulator.journal() == [f"PointMap::Create({code}, 640x480, null, true)"]
    assert point_map.IsValid()
    assert point_map.GetNormalDataPtr().IsValid() == (point_type == POINTS_NORMALS)
    assert not np.asarray(point_map).any()


@pytest.mark.parametrize(
    "point_type, size",
    [(PointMapTypeEnum.__members__["None"], Size(4, 4)), (POINTS_ONLY, Size(0, 4)), (POINTS_ONLY, Size(9000, 9000))],
)
def test_create_refuses(point_type, size):
    assert not PyQOB.PointMapCreate(point_type, size).IsValid()


def test_normal_data_asks_twice():
    point_map = PyQOB.PointMapCreate(POINTS_ONLY, Size(6, 2))
    qob_emulator.clear_journal()
    normals = point_map.GetNormalDataPtr()
    assert qob_emulator.journal() == [
        "PointMap::GetNormalDataPtr()",
        "PointMap::GetSize()",
        "PointMap::GetNormalDataPtr()",
    ]
    assert not normals.IsValid()
    assert (normals.GetSize().width, normals.GetSize().height) == (6, 2)
    assert PyQOB.GetLastErrorMessage() == "PointMap::GetNormalDataPtr: the point map has no normals (PointsOnly)"


def test_default_normal_data_is_all_zero():
    normals = PyQOB.NormalData()
    assert not normals.IsValid()
    assert (normals.GetSize().width, normals.GetSize().height) == (0, 0)


@pytest.mark.parametrize("destroy", [PyQOB.PointMapDestroy, PyQOB.PointMap.Destroy])
def test_destroy_passes_true(destroy):
    point_map = PyQOB.PointMapCreate(POINTS_ONLY, Size(2, 2))
    qob_emulator.clear_journal()
    destroy(point_map)
    (line,) = qob_emulator.journal()
    assert line.startswith("PointMap::Destroy(#") and line.endswith(", true)")
    assert not point_map.IsValid()
    with pytest.raises(TypeError):
        destroy(point_map, False)


def test_clone_copies_points_and_normals(filled):
    point_map = filled()
    clone = point_map.Clone()
    assert np.array_equal(np.asarray(clone), np.asarray(point_map), equal_nan=True)
    assert np.array_equal(normals_of(clone), normals_of(point_map))
    np.asarray(clone)[...] = 1.0
    PyQOB.PointMapDestroy(point_map)
    assert clone.IsValid() and (np.asarray(clone) == 1.0).all()
    assert not PyQOB.PointMap().Clone().IsValid()


@pytest.mark.parametrize(
    "save, line",
    [
        (lambda pm, image: pm.Save("f.ply"), 'PointMap::Save("f.ply", 1, true, #0:0)'),
        (lambda pm, image: pm.Save("f.ply", METER, False), 'PointMap::Save("f.ply", 0, false, #0:0)'),
        (lambda pm, image: pm.Save(filename="f.ply", isBinary=False), 'PointMap::Save("f.ply", 1, false, #0:0)'),
        (lambda pm, image: pm.SaveWithImage("f.ply", PyQOB.Image()), 'PointMap::Save("f.ply", 1, true, #0:0)'),
    ],
)
def test_save_arguments(tmp_path, monkeypatch, save, line):
    point_map = PyQOB.PointMapCreate(POINTS_ONLY, Size(2, 2))
    monkeypatch.chdir(tmp_path)
    qob_emulator.clear_journal()
    assert save(point_map, None)
    assert qob_emulator.journal() == [line]


def test_save_with_image_passes_the_image(tmp_path):
    point_map = PyQOB.PointMapCreate(POINTS_ONLY, Size(2, 2))
    image = PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(2, 2))
    qob_emulator.clear_journal()
    assert point_map.SaveWithImage(str(tmp_path / "f.ply"), image, isBinary=False)
    (line,) = qob_emulator.journal()
    assert line.startswith(f'PointMap::Save("{tmp_path}/f.ply", 1, false, #') and not line.endswith("#0:0)")
    with pytest.raises(TypeError):
        point_map.SaveWithImage("f.ply", None)


def test_signatures():
    assert PyQOB.PointMap.Save.__doc__.startswith(
        "Save(self: PyQOB.PointMap, filename: str, unit: PyQOB.PointMapUnitEnum = "
        "<PointMapUnitEnum.Millimeter: 1>, isBinary: bool = True) -> bool"
    )
    assert PyQOB.PointMap.SaveWithImage.__doc__.startswith(
        "SaveWithImage(self: PyQOB.PointMap, filename: str, image: PyQOB.Image, unit: "
        "PyQOB.PointMapUnitEnum = <PointMapUnitEnum.Millimeter: 1>, isBinary: bool = True) -> bool"
    )
    assert PyQOB.PointMapCreate.__doc__.startswith(
        "PointMapCreate(arg0: PyQOB.PointMapTypeEnum, arg1: PyQOB.Size) -> QOB::PointMap"
    )


@pytest.mark.parametrize("point_type", [POINTS_ONLY, POINTS_NORMALS])
def test_binary_round_trip_is_bit_for_bit(tmp_path, filled, point_type):
    point_map = filled(point_type)
    assert point_map.Save(str(tmp_path / "map.ply"))
    loaded = load(tmp_path / "map.ply")
    assert np.asarray(loaded).tobytes() == np.asarray(point_map).tobytes()
    assert loaded.GetNormalDataPtr().IsValid() == (point_type == POINTS_NORMALS)
    if point_type == POINTS_NORMALS:
        assert normals_of(loaded).tobytes() == normals_of(point_map).tobytes()


def test_ascii_round_trip(tmp_path, filled):
    point_map = filled()
    assert point_map.Save(str(tmp_path / "map.ply"), MM, False)
    header, _ = read_ply(tmp_path / "map.ply")
    assert header[1] == "format ascii 1.0"
    loaded = load(tmp_path / "map.ply")
    assert np.array_equal(np.asarray(loaded), np.asarray(point_map), equal_nan=True)
    assert np.array_equal(normals_of(loaded), normals_of(point_map))


@pytest.mark.parametrize("binary", [True, False])
def test_file_is_organised_in_row_order(tmp_path, filled, binary):
    point_map = filled(width=7, height=5)
    assert point_map.Save(str(tmp_path / "map.ply"), MM, binary)
    header, vertices = read_ply(tmp_path / "map.ply")
    assert "obj_info width 7" in header and "obj_info height 5" in header
    assert "element vertex 35" in header
    points = np.asarray(point_map).reshape(-1, 3)
    assert np.array_equal(np.stack([vertices["x"], vertices["y"], vertices["z"]], 1), points, equal_nan=True)
    assert np.array_equal(np.stack([vertices["nx"], vertices["ny"], vertices["nz"]], 1), normals_of(point_map).reshape(-1, 3))


@pytest.mark.parametrize("binary", [True, False])
def test_metres_both_ways(tmp_path, filled, binary):
    point_map = filled()
    assert point_map.Save(str(tmp_path / "m.ply"), METER, binary)
    header, vertices = read_ply(tmp_path / "m.ply")
    assert "comment unit meter" in header
    points = np.asarray(point_map).reshape(-1, 3)
    assert np.allclose(vertices["x"], points[:, 0] / 1000, rtol=1e-15, equal_nan=True)
    assert np.array_equal(vertices["nx"], normals_of(point_map).reshape(-1, 3)[:, 0])  # never scaled
    loaded = load(tmp_path / "m.ply", unit=METER)
    assert np.allclose(np.asarray(loaded), np.asarray(point_map), rtol=1e-15, atol=0, equal_nan=True)
    as_millimetres = load(tmp_path / "m.ply", unit=MM)
    assert np.allclose(np.asarray(as_millimetres) * 1000, np.asarray(point_map), rtol=1e-15, equal_nan=True)


@pytest.mark.parametrize(
    "image_type, to_rgb",
    [
        (ImageTypeEnum.Mono8, lambda pixels: np.repeat(pixels[:, :, None], 3, axis=2)),
        (ImageTypeEnum.BGR8, lambda pixels: pixels[:, :, ::-1]),
        (ImageTypeEnum.RGB8, lambda pixels: pixels),
    ],
)
@pytest.mark.parametrize("binary", [True, False])
def test_colours_from_the_image(tmp_path, filled, image_type, to_rgb, binary):
    point_map = filled()
    image = PyQOB.ImageCreate(image_type, Size(7, 5))
    pixels = np.asarray(image)
    pixels[...] = np.random.default_rng(2).integers(0, 256, pixels.shape)
    assert point_map.SaveWithImage(str(tmp_path / "c.ply"), image, MM, binary)
    header, vertices = read_ply(tmp_path / "c.ply")
    assert header[-4:-1] == ["property uchar red", "property uchar green", "property uchar blue"]
    colours = np.stack([vertices["red"], vertices["green"], vertices["blue"]], 1)
    assert np.array_equal(colours, to_rgb(pixels).reshape(-1, 3))
    # Colours do not disturb the points.
    assert np.array_equal(np.asarray(load(tmp_path / "c.ply")), np.asarray(point_map), equal_nan=True)


def _destroyed(image):
    PyQOB.Image.Destroy(image)
    return image


@pytest.mark.parametrize(
    "image, reason",
    [
        (lambda: PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(5, 7)), "the image is 5x7, the point map 7x5"),
        (lambda: PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(7, 6)), "the image is 7x6, the point map 7x5"),
        (lambda: _destroyed(PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(7, 5))), "the image handle names no live image"),
    ],
)
def test_save_with_unfit_image_fails(tmp_path, filled, image, reason):
    assert not filled().SaveWithImage(str(tmp_path / "c.ply"), image())
    assert PyQOB.GetLastErrorMessage() == "PointMap::Save: " + reason
    assert os.listdir(tmp_path) == []


def test_loads_files_of_other_tools(tmp_path):
    # float coordinates, an extra property, and a face element after the vertices.
    text = (
        "ply\nformat ascii 1.0\ncomment made elsewhere\nelement vertex 4\n"
        "property float x\nproperty float y\nproperty float z\nproperty uchar intensity\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
        "1 2 3 9\n4 5 6 9\n7 8 9 9\n10 11 12 9\n3 0 1 2\n"
    )
    (tmp_path / "other.ply").write_text(text)
    loaded = load(tmp_path / "other.ply", 2, 2)
    assert loaded.IsValid() and not loaded.GetNormalDataPtr().IsValid()
    assert np.asarray(loaded).reshape(-1).tolist() == list(range(1, 13))


def _ply(body, header="format binary_little_endian 1.0\nelement vertex 35\n", properties="xyz"):
    lines = "".join(f"property double {p}\n" for p in properties)
    return ("ply\n" + header + lines + "end_header\n").encode() + body


def _saved(path, filled, binary=True):
    filled().Save(str(path), MM, binary)
    return path.read_bytes()


@pytest.mark.parametrize(
    "content, reason",
    [
        (None, "No such file or directory"),
        ("dir", "is a directory"),
        (lambda p, f: _saved(p, f)[:-1], "is truncated: 35 vertices need at least"),
        (lambda p, f: _saved(p, f, False)[:-40], "is truncated: vertex 34 of 35"),
        (lambda p, f: _saved(p, f, False)[:400], "is truncated: 35 vertices need at least"),
        (lambda p, f: b"\x89PNG\r\n" + os.urandom(100), "is not a PLY file"),
        (lambda p, f: b"ply\nformat binary_little_endian 1.0\nelement vertex 35\n", "is truncated in its header"),
        (lambda p, f: _ply(b"\0" * 24 * 35).replace(b"vertex 35", b"vertex 36"), "holds 36 vertices; the requested size 7x5 needs 35"),
        (lambda p, f: _ply(b"").replace(b"vertex 35", b"vertex 4000000000"), "holds 4000000000 vertices"),
        (lambda p, f: _saved(p, f).replace(b"width 7", b"width 5").replace(b"height 5", b"height 7"), "is organised as 5x7"),
        (lambda p, f: _ply(b"\0" * 24 * 35, "format binary_big_endian 1.0\nelement vertex 35\n"), "big-endian"),
        (lambda p, f: _ply(b"\0" * 16 * 35, properties="xy"), "has no vertex property z"),
        (lambda p, f: _ply(b"\0" * 32 * 35, properties=["x", "y", "z", "nx"]), "only some of the normal"),
        (lambda p, f: _ply(b"\0" * 24 * 35, "format ascii 1.0\nelement vertex 35\n").replace(b"end_header\n", b"end_header\n" + b"1 2 x\n" * 35), "vertex 0 has no number for z"),
        (lambda p, f: b"ply\nformat ascii 1.0\n" + b"comment " + b"a" * 5000 + b"\n", "longer than 4096 bytes"),
        (lambda p, f: b"ply\nformat ascii 1.0\n" + b"comment a\n" * 8000, "header longer than 65536 bytes"),
        # The file's own bytes are quoted escaped, so the message always decodes as UTF-8.
        (lambda p, f: b"ply\nform\xe1t\tascii 1.0\n", "unknown header line 'form\\xe1t'"),
    ],
)
def test_bad_files(tmp_path, filled, content, reason):
    path = tmp_path / "bad.ply"
    if content == "dir":
        path.mkdir()
    elif content is not None:
        data = content(tmp_path / "source.ply", filled)
        path.write_bytes(data)
    point_map = load(path)
    message = PyQOB.GetLastErrorMessage()
    assert not point_map.IsValid()
    assert message.startswith(f"PointMap::CreateFromFile: '{path}': ") and reason in message, message


def test_load_refuses_bad_arguments(tmp_path, filled):
    filled().Save(str(tmp_path / "ok.ply"))
    assert not PyQOB.PointMap.CreateFromFile(str(tmp_path / "ok.ply"), Size(7, 5), PointMapUnitEnum(4)).IsValid()
    assert not PyQOB.PointMap.CreateFromFile(None, Size(7, 5), MM).IsValid()
    qob_emulator.clear_journal()
    with pytest.raises(TypeError):
        PyQOB.PointMap.CreateFromFile(str(tmp_path / "ok.ply"), None, MM)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize(
    "name, reason",
    [
        ("missing/map.ply", "No such file or directory"),
        ("folder.ply", "is a directory"),
        ("file.ply/map.ply", "Not a directory"),
    ],
)
def test_failed_saves_leave_nothing(tmp_path, filled, name, reason):
    check_failed_save(tmp_path, filled().Save, name, reason, ".ply")


def test_save_of_dead_point_map_fails(tmp_path):
    assert not PyQOB.PointMap().Save(str(tmp_path / "x.ply"))
    assert PyQOB.GetLastErrorMessage() == "PointMap::Save: the handle names no live point map"
    point_map = PyQOB.PointMapCreate(POINTS_ONLY, Size(2, 2))
    assert not point_map.Save(str(tmp_path / "x.ply"), PointMapUnitEnum(3))
    assert not point_map.Save(None)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize(
    "operation, call",
    [
        ("PointMapType::ToString", lambda pm: PyQOB.PointMapTypeToString(POINTS_ONLY)),
        ("PointMap::Create", lambda pm: PyQOB.PointMapCreate(POINTS_ONLY, Size(2, 2))),
        ("PointMap::Destroy", lambda pm: PyQOB.PointMapDestroy(pm)),
        ("PointMap::Destroy", lambda pm: PyQOB.PointMap.Destroy(pm)),
        ("PointMap::CreateFromFile", lambda pm: PyQOB.PointMap.CreateFromFile("none.ply", Size(2, 2), MM)),
        ("PointMap::IsValid", lambda pm: pm.IsValid()),
        ("PointMap::GetSize", lambda pm: pm.GetSize()),
        ("PointMap::Clone", lambda pm: pm.Clone()),
        ("PointMap::GetNormalDataPtr", lambda pm: pm.GetNormalDataPtr()),
        ("PointMap::Save", lambda pm: pm.Save("/nonexistent/x.ply")),
        ("PointMap::Save", lambda pm: pm.SaveWithImage("/nonexistent/x.ply", PyQOB.Image())),
    ],
)
def test_callables_release_the_gil(operation, call):
    point_map = PyQOB.PointMapCreate(POINTS_ONLY, Size(2, 2))
    assert releases_gil(operation, lambda: call(point_map))
