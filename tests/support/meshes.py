"""Meshes the tests make themselves with NumPy (we ship no CAD files), the files they are written
to, and the geometry to check captures of them against."""

import struct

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
    corners = np.asarray(vertices, np.float32)[np.asarray(faces)]
    if ascii:
        lines = ["solid part"]
        for triangle in corners:
            lines += ["  facet normal 0 0 0", "    outer loop"]
            lines += [f"      vertex {x!r} {y!r} {z!r}" for x, y, z in triangle.tolist()]
            lines += ["    endloop", "  endfacet"]
        with open(path, "w") as f:
            f.write("\n".join(lines + ["endsolid part", ""]))
        return path
    records = np.zeros(len(corners), dtype=[("normal", "<f4", 3), ("corners", "<f4", (3, 3)),
                                            ("attribute", "<u2")])
    records["corners"] = corners
    with open(path, "wb") as f:
        f.write(b"binary STL written by the tests".ljust(80, b" "))
        f.write(struct.pack("<I", len(corners)))
        f.write(records.tobytes())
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
