"""Labels of a capture: per part instance its whole silhouette (the mask, hidden parts included)
and what the camera sees of it (the visible mask, from the emulator's ground truth).

A pixel lies in a silhouette when its ray meets one of the instance's triangles. Rays are
straight, so that is a point-in-triangle test in the camera's normalised image plane (x/z, y/z)
with the pixel's undistorted coordinates: the lens's distortion bends the triangle's edges in
the image but not there. Each triangle is tested against the pixels around where its corners
project, with a margin for that bending.
"""

import numpy as np


def distort(x, y, distortion):
    k1, k2, p1, p2, k3 = distortion
    r2 = x * x + y * y
    radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3))
    return (x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x),
            y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y)


def undistorted_grid(camera_matrix, distortion, width, height):
    """Per pixel (centres at integers) the normalised coordinates (x, y) of its ray, found by
    Newton's method on the distortion (exact to 1e-12 within the image of a usual lens)."""
    fx, fy, cx, cy = (camera_matrix[0, 0], camera_matrix[1, 1], camera_matrix[0, 2],
                      camera_matrix[1, 2])
    u, v = np.meshgrid(np.arange(width, dtype=float), np.arange(height, dtype=float))
    xd, yd = (u - cx) / fx, (v - cy) / fy
    x, y = xd.copy(), yd.copy()
    step = 1e-7
    for _ in range(20):
        fxv, fyv = distort(x, y, distortion)
        ex, ey = fxv - xd, fyv - yd
        # The Jacobian by central differences: the polynomial is smooth and nearly the identity.
        ax, ay = distort(x + step, y, distortion)
        bx, by = distort(x - step, y, distortion)
        cxv, cyv = distort(x, y + step, distortion)
        dx, dy = distort(x, y - step, distortion)
        j11, j21 = (ax - bx) / (2 * step), (ay - by) / (2 * step)
        j12, j22 = (cxv - dx) / (2 * step), (cyv - dy) / (2 * step)
        det = j11 * j22 - j12 * j21
        x -= (j22 * ex - j12 * ey) / det
        y -= (j11 * ey - j21 * ex) / det
        if max(np.abs(ex).max(), np.abs(ey).max()) < 1e-13:
            break
    return np.stack([x, y], axis=-1)


def silhouette(triangles, camera_matrix, distortion, grid):
    """Boolean (H, W): the pixels whose rays meet one of triangles (n, 3, 3), given in the
    camera frame (mm). Triangles reaching behind the camera (z <= 1 mm) are left out."""
    height, width = grid.shape[:2]
    mask = np.zeros((height, width), bool)
    tri = np.asarray(triangles, float)
    tri = tri[np.all(tri[:, :, 2] > 1.0, axis=1)]
    if len(tri) == 0:
        return mask
    plane = tri[:, :, :2] / tri[:, :, 2:3]  # (n, 3, 2) normalised corners
    xd, yd = distort(plane[..., 0], plane[..., 1], distortion)
    u = camera_matrix[0, 0] * xd + camera_matrix[0, 2]
    v = camera_matrix[1, 1] * yd + camera_matrix[1, 2]
    extent = np.maximum(u.max(1) - u.min(1), v.max(1) - v.min(1))
    margin = 1.5 + 0.02 * extent
    u0 = np.clip(np.floor(u.min(1) - margin), 0, width).astype(np.int64)
    u1 = np.clip(np.ceil(u.max(1) + margin) + 1, 0, width).astype(np.int64)
    v0 = np.clip(np.floor(v.min(1) - margin), 0, height).astype(np.int64)
    v1 = np.clip(np.ceil(v.max(1) + margin) + 1, 0, height).astype(np.int64)
    w, h = np.maximum(u1 - u0, 0), np.maximum(v1 - v0, 0)
    counts = w * h
    # Large windows one by one on views of the grid; the many small ones together, gathered.
    for t in np.flatnonzero(counts > LARGE_WINDOW):
        window = grid[v0[t]:v0[t] + h[t], u0[t]:u0[t] + w[t]]
        mask[v0[t]:v0[t] + h[t], u0[t]:u0[t] + w[t]] |= _inside(plane[t], window[..., 0],
                                                               window[..., 1])
    small = np.flatnonzero((counts > 0) & (counts <= LARGE_WINDOW))
    for first in range(0, len(small), 20000):  # bounded memory for any mesh
        batch = small[first:first + 20000]
        owner = np.repeat(batch, counts[batch])
        local = np.arange(len(owner)) - np.repeat(np.cumsum(counts[batch]) - counts[batch],
                                                  counts[batch])
        u = u0[owner] + local % w[owner]
        v = v0[owner] + local // w[owner]
        p = grid[v, u]
        inside = _inside(plane[owner].transpose(1, 0, 2), p[:, 0], p[:, 1])
        mask[v[inside], u[inside]] = True
    return mask


LARGE_WINDOW = 256  # pixels


def _inside(corners, x, y):
    """Whether the points (x, y) lie in the triangle(s) of corners (3, ..., 2), edges included,
    whichever way round the corners go."""
    a, b, c = corners

    def edge(s, t):
        return (t[..., 0] - s[..., 0]) * (y - s[..., 1]) - (t[..., 1] - s[..., 1]) * (x - s[..., 0])

    e0, e1, e2 = edge(a, b), edge(b, c), edge(c, a)
    return ((e0 >= 0) & (e1 >= 0) & (e2 >= 0)) | ((e0 <= 0) & (e1 <= 0) & (e2 <= 0))


def instance_masks(triangles_per_instance, camera_matrix, distortion, visible_index, grid=None):
    """Per instance: (mask, visible mask). visible_index (H, W) gives the instance seen at each
    pixel (-1 for none or the container); grid, undistorted_grid's for the camera if at hand."""
    height, width = visible_index.shape
    if grid is None:
        grid = undistorted_grid(camera_matrix, distortion, width, height)
    out = []
    for i, triangles in enumerate(triangles_per_instance):
        visible = visible_index == i
        # What the camera sees of a part lies in its silhouette; a ray grazing an edge that the
        # two tests decide differently joins the silhouette.
        out.append((silhouette(triangles, camera_matrix, distortion, grid) | visible, visible))
    return out
