"""The user's meshes: read in their units, kept in millimetres, described as BOP describes its
models, and split into convex pieces for the physics that heaps them."""

import contextlib
import ctypes
import hashlib
import os

import numpy as np

UNIT_MM = {"mm": 1.0, "m": 1000.0}


def load_mesh(path, units="mm"):
    """The mesh of an STL, OBJ or PLY file as a trimesh.Trimesh in millimetres, its duplicate
    vertices merged. ValueError when the file holds no triangles."""
    import trimesh

    try:
        mesh = trimesh.load(path, force="mesh", process=True)
    except Exception as e:  # trimesh raises many kinds for a malformed file
        raise ValueError(f"cannot read the mesh '{path}': {e}") from e
    if not isinstance(mesh, trimesh.Trimesh) or len(mesh.faces) == 0:
        raise ValueError(f"the mesh '{path}' holds no triangles")
    if not np.all(np.isfinite(mesh.vertices)):
        raise ValueError(f"the mesh '{path}' has coordinates that are not finite")
    mesh.apply_scale(UNIT_MM[units])
    return mesh


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def diameter(vertices):
    """The largest distance between two vertices. The pair lies on the convex hull, each of
    whose points is the farthest along some direction: the vertices farthest along many
    directions give a first distance, which rules out every vertex too near the middle to beat
    it with any other; the rest are compared pair by pair (up to EXACT_LIMIT of them, beyond
    which the first distance stands, short of the true one by a hair)."""
    v = np.asarray(vertices, float)
    if len(v) <= 2000:
        return _pairwise_max(v)
    directions = np.random.default_rng(0).normal(size=(2048, 3))
    along = v @ directions.T
    best = _pairwise_max(v[np.unique(np.concatenate([along.argmax(0), along.argmin(0)]))])
    reach = np.linalg.norm(v - (v.min(axis=0) + v.max(axis=0)) / 2, axis=1)
    rest = v[reach > best - reach.max()]  # |a - b| <= |a - c| + |c - b|
    return _pairwise_max(rest) if len(rest) <= EXACT_LIMIT else best


EXACT_LIMIT = 20000


def _pairwise_max(v):
    best = 0.0
    for start in range(0, len(v), 1024):
        block = v[start:start + 1024]
        d2 = ((block[:, None, :] - v[None, :, :]) ** 2).sum(axis=2)
        best = max(best, float(d2.max()))
    return float(np.sqrt(best))


def model_info(mesh):
    """BOP's models_info entry: diameter and extents in millimetres."""
    low = mesh.vertices.min(axis=0)
    size = mesh.vertices.max(axis=0) - low
    return {"diameter": diameter(mesh.vertices),
            "min_x": float(low[0]), "min_y": float(low[1]), "min_z": float(low[2]),
            "size_x": float(size[0]), "size_y": float(size[1]), "size_z": float(size[2])}


def write_ply(path, mesh):
    """Binary little-endian PLY: vertices with unit normals (float32), triangles (uint8 count,
    int32 indices), millimetres. The layout pose-estimation tools read."""
    vertices = np.asarray(mesh.vertices, np.float32)
    normals = vertex_normals(mesh.vertices, mesh.faces).astype(np.float32)
    faces = np.asarray(mesh.faces, np.int32)
    header = ("ply\nformat binary_little_endian 1.0\ncomment millimetres\n"
              f"element vertex {len(vertices)}\n"
              "property float x\nproperty float y\nproperty float z\n"
              "property float nx\nproperty float ny\nproperty float nz\n"
              f"element face {len(faces)}\nproperty list uchar int vertex_indices\nend_header\n")
    face_records = np.zeros(len(faces), np.dtype([("n", "u1"), ("i", "<i4", (3,))]))
    face_records["n"], face_records["i"] = 3, faces
    with open(path, "wb") as out:
        out.write(header.encode("ascii"))
        out.write(np.concatenate([vertices, normals], axis=1).astype("<f4").tobytes())
        out.write(face_records.tobytes())


def vertex_normals(vertices, faces):
    """Unit normals at the vertices: the sum of the normals of the triangles around each,
    weighted by their areas (the cross product's length)."""
    corners = np.asarray(vertices, float)[faces]
    face_normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    sums = np.zeros((len(vertices), 3))
    for k in range(3):
        np.add.at(sums, faces[:, k], face_normals)
    length = np.linalg.norm(sums, axis=1, keepdims=True)
    return np.divide(sums, length, out=np.zeros_like(sums), where=length > 0)


def write_obj(path, mesh):
    with open(path, "w", encoding="ascii") as out:
        out.writelines(f"v {x:.9g} {y:.9g} {z:.9g}\n" for x, y, z in mesh.vertices)
        out.writelines(f"f {a + 1} {b + 1} {c + 1}\n" for a, b, c in mesh.faces)


@contextlib.contextmanager
def _quiet():
    """The physics library prints from C to the process's standard output and error: both
    silenced at their descriptors for the duration."""
    import sys
    sys.stdout.flush()
    sys.stderr.flush()
    saved = [os.dup(1), os.dup(2)]
    try:
        with open(os.devnull, "wb") as null:
            os.dup2(null.fileno(), 1)
            os.dup2(null.fileno(), 2)
            yield
    finally:
        ctypes.CDLL(None).fflush(None)  # what C buffered goes to the null device too
        for fd, copy in zip((1, 2), saved):
            os.dup2(copy, fd)
            os.close(copy)


def import_pybullet():
    with _quiet():
        import pybullet
    return pybullet


def decompose(mesh, path, scratch):
    """Writes to path (OBJ, millimetres) the mesh's approximate convex decomposition, the pieces
    the physics engine collides: one convex hull per piece (V-HACD)."""
    pybullet = import_pybullet()
    source = os.path.join(scratch, "whole.obj")
    write_obj(source, mesh)
    with _quiet():
        client = pybullet.connect(pybullet.DIRECT)
        try:
            pybullet.vhacd(source, path, os.path.join(scratch, "vhacd.log"),
                           resolution=200000, physicsClientId=client)
        finally:
            pybullet.disconnect(client)
    if not os.path.isfile(path) or os.path.getsize(path) == 0:
        raise ValueError("the convex decomposition of a part failed")
    return path

