"""The mesh readers (STL, OBJ, PLY) through the mesh probe (tests/native/mesh_probe.cpp): the
same shapes read back alike from every format, and malformed files are refused with a reason
that names what is wrong."""

import json
import subprocess

import numpy as np
import pytest

from support import meshes
from support.meshes import CUBE, TETRAHEDRON
from support.native import probe_path


def read(path):
    """The probe's answer for path: {"vertices", "triangles"} or {"refused": reason}."""
    done = subprocess.run([str(probe_path("mesh_probe")), str(path)], capture_output=True,
                          text=True, timeout=60, check=True)
    return json.loads(done.stdout)


def welded(vertices, triangles):
    """The vertices of an STL's corners as the reader shares them: each distinct corner once, in
    the order of its first appearance."""
    corners = np.asarray(vertices, dtype=np.float32)[np.asarray(triangles).reshape(-1)]
    _, first = np.unique(corners, axis=0, return_index=True)
    return corners[np.sort(first)]


def oriented_area_by_plane(vertices, triangles):
    """Twice the oriented area of the triangles in each plane, {(normal, offset): vector}: the
    same for two triangulations of one surface, whichever diagonals they choose."""
    v = np.asarray(vertices, dtype=float)
    planes = {}
    for a, b, c in np.asarray(triangles).reshape(-1, 3):
        area = np.cross(v[b] - v[a], v[c] - v[a])
        normal = area / np.linalg.norm(area)
        key = (tuple(np.round(normal, 6)), round(float(normal @ v[a]), 4))
        planes[key] = planes.get(key, 0) + area
    return {k: tuple(np.round(a, 4)) for k, a in planes.items()}


def stl_ascii_crlf_capitals(v, f):
    return meshes.stl_ascii(v, meshes.fan(f), newline="\r\n", keyword=str.upper)


# name, extension, writer(vertices, faces) -> bytes, whether the reader welds corners (STL)
FORMATS = [
    ("stl-binary", ".stl", lambda v, f: meshes.stl_binary(v, meshes.fan(f)), True),
    ("stl-binary-solid-header", ".stl",
     lambda v, f: meshes.stl_binary(v, meshes.fan(f), header=b"solid part"), True),
    ("stl-ascii", ".stl", lambda v, f: meshes.stl_ascii(v, meshes.fan(f)), True),
    ("stl-ascii-crlf-capitals", ".STL", stl_ascii_crlf_capitals, True),
    ("obj", ".obj", meshes.obj, False),
    ("obj-relative-with-extras", ".obj",
     lambda v, f: meshes.obj(v, f, relative=True, extras=True), False),
    ("ply-ascii", ".ply", meshes.ply, False),
    ("ply-little-endian-double-ushort", ".ply",
     lambda v, f: meshes.ply(v, f, "binary_little_endian", coordinate="double",
                             count_type="int", index_type="ushort"), False),
    ("ply-big-endian-with-extras", ".ply",
     lambda v, f: meshes.ply(v, f, "binary_big_endian", index_name="vertex_index",
                             extras=True), False),
    ("ply-ascii-with-extras", ".ply", lambda v, f: meshes.ply(v, f, extras=True), False),
]


@pytest.mark.parametrize("shape", [TETRAHEDRON, CUBE], ids=["tetrahedron", "cube-of-quads"])
@pytest.mark.parametrize("name, extension, write, welds", FORMATS, ids=[f[0] for f in FORMATS])
def test_every_format_reads_the_same_shape(tmp_path, shape, name, extension, write, welds):
    vertices, faces = shape
    path = tmp_path / ("part" + extension)
    path.write_bytes(write(vertices, faces))
    mesh = read(path)
    assert "refused" not in mesh, mesh
    expected = welded(vertices, meshes.fan(faces)) if welds else vertices.astype(np.float32)
    np.testing.assert_array_equal(np.array(mesh["vertices"], dtype=np.float32), expected)
    triangles = np.array(mesh["triangles"])
    assert triangles.shape == (len(meshes.fan(faces)), 3)
    assert (oriented_area_by_plane(mesh["vertices"], triangles) ==
            oriented_area_by_plane(vertices, meshes.fan(faces)))


def test_ply_polygons_become_fans_around_their_first_corner(tmp_path):
    vertices = np.array([[0, 0, 0], [4, 0, 0], [5, 3, 0], [2, 5, 0], [-1, 3, 0], [9, 9, 9]])
    path = tmp_path / "pentagon.ply"
    path.write_bytes(meshes.ply(vertices, [(0, 1, 2, 3, 4), (5, 0, 1)], "binary_little_endian"))
    assert read(path)["triangles"] == [[0, 1, 2], [0, 2, 3], [0, 3, 4], [5, 0, 1]]


def test_obj_concave_polygons_are_split_inside_their_outline(tmp_path):
    # A fan around the first corner would put one triangle outside the outline, turned over.
    outline = np.array([[0, 0, 0], [4, 0, 0], [4, 4, 0], [2, 1, 0], [0, 4, 0]], dtype=float)
    path = tmp_path / "notch.obj"
    path.write_bytes(meshes.obj(outline, [(0, 1, 2, 3, 4)]))
    triangles = np.array(read(path)["triangles"])
    a, b, c = (outline[triangles[:, k]] for k in range(3))
    turn = np.cross(b - a, c - a)[:, 2]
    assert len(triangles) == 3 and (turn > 0).all() and turn.sum() / 2 == 10


def test_ascii_ply_of_one_digit_values_without_a_last_line_end(tmp_path):
    # The smallest ASCII file: every value one digit and one separator, but the last.
    path = tmp_path / "tight.ply"
    path.write_bytes(meshes.ply(np.eye(3), [(0, 1, 2)], coordinate="int").rstrip(b"\n"))
    assert read(path)["triangles"] == [[0, 1, 2]]


def test_stl_welds_bit_identical_corners_only(tmp_path):
    # -0.0 and 0.0 are equal numbers but not the same bits: welding never moves a vertex.
    vertices = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [-0.0, 0, 0], [0, 0, 1]])
    path = tmp_path / "signed-zero.stl"
    path.write_bytes(meshes.stl_binary(vertices, [(0, 1, 2), (1, 2, 0), (3, 1, 4)]))
    mesh = read(path)
    assert mesh["triangles"] == [[0, 1, 2], [1, 2, 0], [3, 1, 4]]
    assert len(mesh["vertices"]) == 5


def tetra_stl_ascii():
    return meshes.stl_ascii(*TETRAHEDRON)


def tetra_stl_binary(**kwargs):
    return meshes.stl_binary(*TETRAHEDRON, **kwargs)


def tetra_obj():
    return meshes.obj(*TETRAHEDRON)


def tetra_ply(fmt="ascii", **kwargs):
    return meshes.ply(*TETRAHEDRON, fmt, **kwargs)


def with_nan_corner(stl):
    data = bytearray(stl)
    data[84 + 50 + 12 + 4:84 + 50 + 12 + 8] = np.array([np.nan], dtype="<f4").tobytes()
    return bytes(data)


LE = "binary_little_endian"

# name, extension, content, the reason read_mesh gives (after the caller's prefix)
REFUSALS = [
    ("unknown-extension", ".xyz", b"", "unknown mesh format '.xyz' (use .stl, .obj or .ply)"),
    ("no-extension", "", b"", "unknown mesh format '' (use .stl, .obj or .ply)"),
    ("missing", ".stl", None, "cannot be opened: No such file or directory"),
    ("directory", ".stl", "dir", "cannot be opened: is a directory"),
    # binary STL
    ("stl-truncated", ".stl", tetra_stl_binary()[:-10], "truncated: 274 of 284 bytes"),
    ("stl-solid-header-truncated", ".stl", tetra_stl_binary(header=b"solid x")[:-10],
     "truncated: 274 of 284 bytes"),
    ("stl-trailing-bytes", ".stl", tetra_stl_binary() + b"\0" * 6,
     "longer than its 4 triangles: 290 bytes, not 284"),
    ("stl-huge-count", ".stl", tetra_stl_binary(count=4_000_000_000),
     "more than 20000000 triangles (4000000000)"),
    ("stl-short-header", ".stl", b"\0" * 40, "truncated: 40 of the 84 bytes of a binary STL header"),
    ("stl-nan", ".stl", with_nan_corner(tetra_stl_binary()), "facet 1: a coordinate is not finite"),
    ("stl-no-triangles", ".stl", tetra_stl_binary()[:84].replace(b"\4\0\0\0", b"\0\0\0\0"),
     "no triangles"),
    # ASCII STL
    ("stl-four-vertices", ".stl",
     tetra_stl_ascii().replace(b"endloop", b"vertex 1 2 3\n endloop", 1),
     "facet 0 (line 7): more than 3 vertices"),
    ("stl-two-vertices", ".stl",
     tetra_stl_ascii().replace(b"      vertex   0.0 0.0 0.0\n", b"", 1),
     "facet 0 (line 6): 2 vertices, not 3"),
    ("stl-missing-outer", ".stl", tetra_stl_ascii().replace(b"outer loop", b"loop", 1),
     "facet 0 (line 3): expected 'outer', found 'loop'"),
    ("stl-bad-number", ".stl", tetra_stl_ascii().replace(b"10.0", b"1.0.0", 1),
     "facet 0 (line 5): '1.0.0' is not a number"),
    ("stl-not-finite", ".stl", tetra_stl_ascii().replace(b"10.0", b"1e39", 1),
     "facet 0 (line 5): '1e39' is not a finite float"),
    ("stl-ends-in-facet", ".stl", tetra_stl_ascii()[:300],
     "truncated: the file ends inside facet 1"),
    ("stl-no-endsolid", ".stl", tetra_stl_ascii().replace(b"endsolid part\n", b""),
     "truncated: the file ends before 'endsolid'"),
    ("stl-text-after-endsolid", ".stl", tetra_stl_ascii() + b"facet",
     "line 31: expected 'solid' or the end, found 'facet'"),
    ("stl-empty-solid", ".stl", b"solid empty\nendsolid empty\n", "no triangles"),
    # OBJ
    ("obj-index-past-end", ".obj", tetra_obj().replace(b"f 2 3 4", b"f 2 3 9"),
     "triangle 3: vertex 9 of 4 vertices"),
    ("obj-quad-index-past-end", ".obj", tetra_obj() + b"f 1 2 3 9\n",
     "faces that make 6 triangles became 4 (Vertex indices out of bounds (line 10.))"),
    ("obj-relative-before-first", ".obj", tetra_obj() + b"f -1 -2 -5\n",
     "triangle 4: a relative vertex index reaches before the first vertex"),
    ("obj-index-zero", ".obj", tetra_obj().replace(b"f 2 3 4", b"f 0 3 4"),
     "cannot be parsed: Failed parse `f' line(e.g. zero value for face index. line 9.)"),
    ("obj-two-corners", ".obj", tetra_obj() + b"f 1 2\n", "line 10: a face of 2 corners"),
    ("obj-bad-number", ".obj", tetra_obj().replace(b"v 10.0", b"v 1O.0"),
     "line 3: '1O.0' is not a number"),
    ("obj-nan", ".obj", tetra_obj().replace(b"v 10.0", b"v nan"),
     "line 3: 'nan' is not finite in float"),
    ("obj-too-large", ".obj", tetra_obj().replace(b"v 10.0", b"v 1e39"),
     "line 3: '1e39' is not finite in float"),
    ("obj-two-coordinates", ".obj", tetra_obj().replace(b"v 10.0 0.0 0.0", b"v 10.0 0.0"),
     "line 3: a vertex of 2 coordinates"),
    ("obj-no-faces", ".obj", tetra_obj().split(b"f ")[0], "no triangles"),
    # PLY
    ("ply-index-past-end", ".ply", tetra_ply(LE, index_type="uint").replace(
        b"\3\0\0\0\0\2\0\0\0\1\0\0\0", b"\3\0\0\0\0\2\0\0\0\x84\3\0\0"),
     "face 0: vertex index 900 of 4 vertices"),
    ("ply-negative-index", ".ply", tetra_ply().replace(b"3 0 2 1", b"3 0 -2 1"),
     "face 0: vertex index -2 of 4 vertices"),
    ("ply-two-corners", ".ply", tetra_ply().replace(b"3 0 2 1", b"2 0 2"),
     "face 0: 2 corners; a face needs at least 3"),
    ("ply-beyond-float", ".ply", tetra_ply(LE, coordinate="double").replace(
        np.array([10.0], "<f8").tobytes(), np.array([1e300], "<f8").tobytes(), 1),
     "vertex 1: x is not finite in float (1e+300)"),
    ("ply-nan", ".ply", tetra_ply().replace(b"10.0", b"nan", 1),
     "vertex 1: x is not finite in float (nan)"),
    # Faces of four corners pass the check of the counts against the size, which assumes three.
    ("ply-truncated", ".ply", meshes.ply(*CUBE, LE)[:-5], "truncated: the file ends in face 5"),
    ("ply-huge-face-count", ".ply", tetra_ply().replace(b"face 4", b"face 4000000000"),
     "more than 20000000 triangles"),
    ("ply-huge-vertex-count", ".ply", tetra_ply().replace(b"vertex 4", b"vertex 99999999999"),
     "more than 60000000 vertices"),
    ("ply-counts-beyond-size", ".ply", tetra_ply(LE).replace(b"face 4", b"face 1000000"),
     "truncated: 4 vertices and 1000000 faces need more than the 100 bytes after the header"),
    ("ply-no-faces", ".ply", tetra_ply().split(b"element face")[0] + b"end_header\n",
     "has no face element"),
    ("ply-bad-value", ".ply", tetra_ply().replace(b"3 0 2 1", b"3 0 x 1"),
     "face 0: a value is not a number"),
    ("ply-float-indices", ".ply", tetra_ply(index_type="float"),
     "has no face property vertex_indices that is a list of integers"),
    ("ply-zero-faces", ".ply", tetra_ply().split(b"3 0 2 1")[0].replace(b"face 4", b"face 0"),
     "no triangles"),
    ("ply-point-map", ".ply", b"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
     b"end_header\n1\n", "has no face element"),
]


@pytest.mark.parametrize("name, extension, content, reason", REFUSALS,
                         ids=[r[0] for r in REFUSALS])
def test_refusals_name_what_is_wrong(tmp_path, name, extension, content, reason):
    path = tmp_path / ("part" + extension)
    if content == "dir":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content)
    assert read(path) == {"refused": reason}
