"""Meshes the tests make themselves with NumPy (we ship no CAD files), the files they are written
to (STL, OBJ, PLY, also for the fuzz corpora of tests/fuzz/make_corpus.py), and the geometry to
check captures of them against.

A mesh is (vertices, faces): an (n, 3) array and faces of vertex indices, three or more each,
counter-clockwise seen from outside."""

import numpy as np


def box(size):
    """A closed box of full edge lengths size, centred on the origin: (vertices, faces)."""
    half = np.asarray(size, np.float64) / 2
    vertices = np.array([[x, y, z] for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]) * half
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    faces = np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))])
    return vertices, faces


def icosphere(radius, subdivisions):
    """A sphere of vertices on the radius, from an icosahedron split subdivisions times."""
    p = (1 + 5 ** 0.5) / 2
    vertices = [(-1, p, 0), (1, p, 0), (-1, -p, 0), (1, -p, 0), (0, -1, p), (0, 1, p),
                (0, -1, -p), (0, 1, -p), (p, 0, -1), (p, 0, 1), (-p, 0, -1), (-p, 0, 1)]
    vertices = [np.array(v, float) / np.linalg.norm(v) for v in vertices]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
             (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
             (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        middles = {}

        def middle(a, b):
            key = (min(a, b), max(a, b))
            if key not in middles:
                m = vertices[a] + vertices[b]
                vertices.append(m / np.linalg.norm(m))
                middles[key] = len(vertices) - 1
            return middles[key]

        faces = [f for a, b, c in faces
                 for ab, bc, ca in [(middle(a, b), middle(b, c), middle(c, a))]
                 for f in ((a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca))]
    return np.array(vertices) * radius, np.array(faces)


def wavy_sheet(cells, size, height):
    """An open sheet of 2 cells^2 triangles over a square of side size, rippled by height."""
    u = np.linspace(-size / 2, size / 2, cells + 1)
    x, y = np.meshgrid(u, u)
    z = height * np.sin(x * 6 / size) * np.cos(y * 5 / size)
    vertices = np.stack([x, y, z], -1).reshape(-1, 3)
    corner = (np.arange(cells)[:, None] * (cells + 1) + np.arange(cells)[None, :]).ravel()
    below = corner + cells + 1
    faces = np.concatenate([np.stack([corner, corner + 1, below], 1),
                            np.stack([corner + 1, below + 1, below], 1)])
    return vertices, faces


def placed(vertices, rotation=(0, 0, 0), translation=(0, 0, 0), scale=1.0):
    """The vertices as a mesh object with that pose puts them in the scene."""
    rotation = np.asarray(rotation, np.float64)
    angle = np.linalg.norm(rotation)
    matrix = np.eye(3)
    if angle > 0:
        k = rotation / angle
        cross = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
        matrix += np.sin(angle) * cross + (1 - np.cos(angle)) * cross @ cross
    return (scale * np.asarray(vertices, np.float64)) @ matrix.T + np.asarray(translation)


def write_stl(path, vertices, faces, ascii=False):
    data = stl_ascii(vertices, faces) if ascii else stl_binary(vertices, faces)
    with open(path, "wb") as f:
        f.write(data)
    return path


def point_to_triangles(points, corners):
    """The distance of each point (n, 3) from the nearest of the triangles (m, 3, 3)."""
    points = np.asarray(points, np.float64)[:, None, :]
    a, b, c = (corners[None, :, k, :] for k in range(3))
    ab, ac, ap = b - a, c - a, points - a
    normal = np.cross(ab, ac)
    normal /= np.linalg.norm(normal, axis=-1, keepdims=True)
    height = np.abs(np.sum(ap * normal, -1))
    # Inside the triangle the distance is the height; outside, the nearest edge's distance.
    foot = points - np.sum(ap * normal, -1, keepdims=True) * normal
    inside = np.ones(height.shape, bool)
    for p, q, r in ((a, b, c), (b, c, a), (c, a, b)):
        edge_normal = np.cross(normal, q - p)
        inside &= np.sum((foot - p) * edge_normal, -1) >= -1e-9
    distance = np.where(inside, height, np.inf)
    for p, q in ((a, b), (b, c), (c, a)):
        e = q - p
        s = np.clip(np.sum((points - p) * e, -1) / np.sum(e * e, -1), 0, 1)
        distance = np.minimum(distance, np.linalg.norm(points - (p + s[..., None] * e), axis=-1))
    return distance.min(axis=1)


TETRAHEDRON = (np.array([[0, 0, 0], [10, 0, 0], [0, 10, 0], [0, 0, 10]], dtype=float),
               [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)])

# A cube of edge 20 with corners at odd coordinates, whose six faces are quadrilaterals.
CUBE = (np.array([[x, y, z] for z in (-10, 10) for y in (-10, 10) for x in (-10, 10)],
                 dtype=float) + [0.5, -1.25, 300.0],
        [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)])


def fan(faces):
    """The triangles of faces, each face of n corners a fan of n - 2 around its first corner."""
    return [(f[0], f[k], f[k + 1]) for f in faces for k in range(1, len(f) - 1)]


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
    """An ASCII STL of the triangles, each corner the float a binary STL holds, written exactly;
    keyword writes each keyword (str.upper for capitals)."""
    k = keyword
    lines = [f"{k('solid')} {name}"]
    for corners in np.asarray(vertices, np.float32)[np.asarray(triangles).reshape(-1, 3)]:
        a, b, c = corners.astype(np.float64)
        normal = np.cross(b - a, c - a)
        normal = normal / (np.linalg.norm(normal) or 1)
        lines.append(f"  {k('facet')} {k('normal')} {normal[0]:e} {normal[1]:e} {normal[2]:e}")
        lines.append(f"    {k('outer')} {k('loop')}")
        lines += [f"      {k('vertex')}   {x!r} {y!r} {z!r}" for x, y, z in corners.tolist()]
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
    lines += [f"v {x!r} {y!r} {z!r}" for x, y, z in vertices.tolist()]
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
    # Faces of one corner count at a time, in order: a run of faces as one table.
    runs = [[faces[0]]] if len(faces) else []
    for face in faces[1:]:
        if len(face) == len(runs[-1][-1]):
            runs[-1].append(face)
        else:
            runs.append([face])
    for run in runs:
        fields = [("n", order + PLY_TYPES[count_type]),
                  ("corners", order + PLY_TYPES[index_type], (len(run[0]),))]
        records = np.zeros(len(run), dtype=fields + ([("flags", order + "u2")] if extras else []))
        records["n"], records["corners"] = len(run[0]), run
        if extras:
            records["flags"] = 7
        data += records.tobytes()
    if extras:
        data += np.array([0, 1], dtype=order + "i4").tobytes()
    return text + data
