"""Boards in the emulator's scenes as the tests place them: the rotation of a rotation vector,
a backdrop behind them, and the board frame seen from the reference camera."""

import numpy as np

from support import marker_drawing as md


def rotation(vector):
    """The rotation matrix of a rotation vector (axis times angle, radians)."""
    angle = np.linalg.norm(vector)
    return md.rotation(vector, angle) if angle > 0 else np.eye(3)


def backdrop(z=580.0):
    return {"type": "plane", "point": [0, 0, z], "normal": [0, 0, -1]}


class BoardFrame:
    """Board frame -> reference camera frame, through the board's and the device's poses."""

    def __init__(self, value, pose=None):
        to_scene_r, to_scene_t = rotation(value.get("rotation", [0, 0, 0])), np.array(value["center"])
        pose_r = rotation(pose["rotation"]) if pose else np.eye(3)
        pose_t = np.array(pose["translation"]) if pose else np.zeros(3)
        self.r = pose_r.T @ to_scene_r
        self.t = pose_r.T @ (to_scene_t - pose_t)

    def to_camera(self, points):
        return np.asarray(points, float) @ self.r.T + self.t

    def to_board(self, points):
        return (np.asarray(points, float) - self.t) @ self.r
