"""Triangle meshes written as STL, OBJ and PLY files by NumPy, for the mesh readers' tests, the
fuzz corpora (tests/fuzz/make_corpus.py) and the benchmark: every file is made here, none comes
from elsewhere.

A mesh is (vertices, faces): an (n, 3) array and a list of faces, each a tuple of vertex indices
(three or more, counter-clockwise seen from outside)."""

import numpy as np

TETRAHEDRON = (np.array([[0, 0, 0], [10, 0, 0], [0, 10, 0], [0, 0, 10]], dtype=float),
               [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)])

# A cube of edge 20 with corners at odd coordinates, whose six faces are quadrilaterals.
CUBE = (np.array([[x, y, z] for z in (-10, 10) for y in (-10, 10) for x in (-10, 10)],
                 dtype=float) + [0.5, -1.25, 300.0],
        [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)])


def fan(faces):
    """The triangles of faces, each face of n corners a fan of n - 2 around its first corner."""
    return [(f[0], f[k], f[k + 1]) for f in faces for k in range(1, len(f) - 1)]


def grid_surface(rows, cols):
    """A wavy height field of 2 (rows - 1) (cols - 1) triangles, for large meshes."""
    y, x = np.mgrid[0:rows, 0:cols].astype(float)
    vertices = np.stack([x, y, 5 * np.sin(x / 7) * np.cos(y / 5)], axis=-1).reshape(-1, 3)
    corner = (np.arange(rows - 1)[:, None] * cols + np.arange(cols - 1)[None, :]).reshape(-1)
    triangles = np.concatenate([np.stack([corner, corner + 1, corner + cols + 1], axis=1),
                                np.stack([corner, corner + cols + 1, corner + cols], axis=1)])
    return vertices, triangles


# --- STL ---------------------------------------------------------------------------------------


def stl_binary(vertices, triangles, header=b"binary STL written by NumPy", count=None):
    """A binary STL of the triangles (normals zero, no attributes); count replaces the count the
    file records."""
    corners = np.asarray(vertices, dtype="<f4")[np.asarray(triangles).reshape(-1, 3)]
    records = np.zeros(len(corners), dtype=[("normal", "<f4", 3), ("corners", "<f4", (3, 3)),
                                            ("attributes", "<u2")])
    records["corners"] = corners
    head = header.ljust(80, b" ")[:80]
    recorded = len(corners) if count is None else count
    return head + np.array([recorded], dtype="<u4").tobytes() + records.tobytes()


def stl_ascii(vertices, triangles, name="part", newline="\n", keyword=str.lower):
    """An ASCII STL of the triangles; keyword writes each keyword (str.upper for capitals)."""
    k = keyword
    lines = [f"{k('solid')} {name}"]
    for triangle in triangles:
        a, b, c = (np.asarray(vertices, dtype=float)[list(triangle)])
        normal = np.cross(b - a, c - a)
        normal = normal / (np.linalg.norm(normal) or 1)
        lines.append(f"  {k('facet')} {k('normal')} {normal[0]:e} {normal[1]:e} {normal[2]:e}")
        lines.append(f"    {k('outer')} {k('loop')}")
        lines += [f"      {k('vertex')}   {p[0]!r} {p[1]!r} {p[2]!r}" for p in (a, b, c)]
        lines += [f"    {k('endloop')}", f"  {k('endfacet')}"]
    lines.append(f"{k('endsolid')} {name}")
    return (newline.join(lines) + newline).encode()


# --- OBJ ---------------------------------------------------------------------------------------


def obj(vertices, faces, relative=False, extras=False):
    """A Wavefront OBJ of the faces. relative: corners as negative indices, counted back from the
    end of the vertices. extras: the lines a CAD program adds around them (comments, groups,
    materials, normals, texture coordinates, corners naming all three)."""
    vertices = np.asarray(vertices, dtype=float)
    lines = ["# written by NumPy"]
    if extras:
        lines += ["mtllib part.mtl", "o part", "g body", "usemtl steel", "s 1"]
    lines += [f"v {x!r} {y!r} {z!r}" for x, y, z in vertices]
    if extras:
        lines += ["vt 0 0", "vt 1 0", "vt 1 1", "vn 0 0 1", "# the faces"]
    for face in faces:
        corners = [i - len(vertices) if relative else i + 1 for i in face]
        if extras:
            corners = [f"{c}/{k % 3 + 1}/1" for k, c in enumerate(corners)]
        lines.append("f " + " ".join(map(str, corners)))
    return ("\n".join(lines) + "\n").encode()


# --- PLY ---------------------------------------------------------------------------------------

PLY_BYTE_ORDERS = {"binary_little_endian": "<", "binary_big_endian": ">"}
PLY_TYPES = {"char": "i1", "uchar": "u1", "short": "i2", "ushort": "u2", "int": "i4",
             "uint": "u4", "float": "f4", "double": "f8"}


def ply(vertices, faces, fmt="ascii", coordinate="float", count_type="uchar", index_type="int",
        index_name="vertex_indices", extras=False):
    """A PLY mesh of the faces. extras: further vertex and face properties (a colour, a quality)
    and further elements before and after the faces."""
    vertices = np.asarray(vertices, dtype=float)
    vertex_fields = [("x", coordinate), ("y", coordinate), ("z", coordinate)]
    if extras:
        vertex_fields = [("quality", "double"), *vertex_fields, ("red", "uchar")]
    header = ["ply", f"format {fmt} 1.0", "comment written by NumPy",
              f"element vertex {len(vertices)}"]
    header += [f"property {kind} {name}" for name, kind in vertex_fields]
    if extras:
        header += ["element material 2", "property float shininess", "property uchar id"]
    header += [f"element face {len(faces)}",
               f"property list {count_type} {index_type} {index_name}"]
    if extras:
        header += ["property ushort flags", "element edge 1", "property int vertex1",
                   "property int vertex2"]
    header.append("end_header")
    text = ("\n".join(header) + "\n").encode()
    values = {"x": vertices[:, 0], "y": vertices[:, 1], "z": vertices[:, 2],
              "quality": np.arange(len(vertices)) / 4, "red": np.full(len(vertices), 200)}
    materials = [(0.5, 1), (0.25, 2)]
    if fmt == "ascii":
        def number(kind, v):
            return repr(float(v)) if kind in ("float", "double") else str(int(v))

        rows = [" ".join(number(kind, values[name][i]) for name, kind in vertex_fields)
                for i in range(len(vertices))]
        rows += [f"{s} {i}" for s, i in materials] if extras else []
        rows += [" ".join(map(str, [len(f), *f])) + (" 7" if extras else "") for f in faces]
        rows += ["0 1"] if extras else []
        return text + ("\n".join(rows) + "\n").encode()
    order = PLY_BYTE_ORDERS[fmt]
    dtype = [(name, order + PLY_TYPES[kind]) for name, kind in vertex_fields]
    table = np.zeros(len(vertices), dtype=dtype)
    for name, _ in vertex_fields:
        table[name] = values[name]
    data = table.tobytes()
    if extras:
        data += b"".join(np.array([(s, i)], dtype=[("s", order + "f4"), ("i", "u1")]).tobytes()
                         for s, i in materials)
    for face in faces:
        data += np.array([len(face)], dtype=order + PLY_TYPES[count_type]).tobytes()
        data += np.array(face, dtype=order + PLY_TYPES[index_type]).tobytes()
        data += np.array([7], dtype=order + "u2").tobytes() if extras else b""
    if extras:
        data += np.array([0, 1], dtype=order + "i4").tobytes()
    return text + data
