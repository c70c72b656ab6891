"""Rotations as 3 x 3 matrices, rotation vectors (axis times angle, what the emulator's scenes
take) and unit quaternions (x, y, z, w: what the physics engine takes)."""

import numpy as np


def from_quaternion(q):
    """The matrix of a unit quaternion (x, y, z, w)."""
    x, y, z, w = np.asarray(q, float) / np.linalg.norm(q)
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def to_quaternion(matrix):
    """A unit quaternion (x, y, z, w) with w >= 0 of a rotation matrix (Shepperd's method: the
    largest of the four squares first, so no angle loses precision, a half turn included)."""
    m = np.asarray(matrix, float)
    trace = np.trace(m)
    squares = [trace, m[0, 0], m[1, 1], m[2, 2]]
    k = int(np.argmax(squares))
    if k == 0:
        s = 2 * np.sqrt(1 + trace)
        q = [(m[2, 1] - m[1, 2]) / s, (m[0, 2] - m[2, 0]) / s, (m[1, 0] - m[0, 1]) / s, s / 4]
    elif k == 1:
        s = 2 * np.sqrt(1 + m[0, 0] - m[1, 1] - m[2, 2])
        q = [s / 4, (m[0, 1] + m[1, 0]) / s, (m[0, 2] + m[2, 0]) / s, (m[2, 1] - m[1, 2]) / s]
    elif k == 2:
        s = 2 * np.sqrt(1 + m[1, 1] - m[0, 0] - m[2, 2])
        q = [(m[0, 1] + m[1, 0]) / s, s / 4, (m[1, 2] + m[2, 1]) / s, (m[0, 2] - m[2, 0]) / s]
    else:
        s = 2 * np.sqrt(1 + m[2, 2] - m[0, 0] - m[1, 1])
        q = [(m[0, 2] + m[2, 0]) / s, (m[1, 2] + m[2, 1]) / s, s / 4, (m[1, 0] - m[0, 1]) / s]
    q = np.array(q) / np.linalg.norm(q)
    return -q if q[3] < 0 else q


def to_vector(matrix):
    """The rotation vector (axis times angle in radians, angle at most pi) of a matrix."""
    q = to_quaternion(matrix)
    sine = np.linalg.norm(q[:3])
    if sine == 0:
        return np.zeros(3)
    return q[:3] * (2 * np.arctan2(sine, q[3]) / sine)


def about(axis, angle):
    """The rotation by angle (radians) about axis (any length but 0), by Rodrigues' formula."""
    k = np.asarray(axis, float) / np.linalg.norm(axis)
    cross = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + np.sin(angle) * cross + (1 - np.cos(angle)) * cross @ cross


def uniform(rng):
    """A rotation matrix drawn uniformly (from a normalised 4-D normal draw)."""
    return from_quaternion(rng.normal(size=4))
