"""Images of coded circle markers with known centres, for testing the marker detector.

A marker of family (N, k1, k2) and disc radius r0: a white disc of radius r0, black out to
k1 r0, then a ring out to k2 r0 of N equal sectors, sector i spanning the angles 360 i / N to
360 (i + 1) / N from the board's x axis towards its y axis, white where bit i of the code is
set; the board around is black. Markers lie on a board plane seen through a pinhole camera
(``board_view``); pixel (u, v) covers u - 0.5 .. u + 0.5, v - 0.5 .. v + 0.5, so pixel centres are
at integer coordinates. Pixels crossed by an edge are supersampled, the others take the value
of their centre, which makes the anti-aliasing exact up to the supersampling grid.
"""

import math

import numpy as np

BLACK = 20
WHITE = 220
# The family the tests use unless they name another: 12 sectors, rings at 2 and 3 times r0.
FAMILY = (12, 2.0, 3.0)
NOISE = 0.02  # of the contrast


def rotation(axis, angle):
    """Rotation matrix about a unit axis (Rodrigues)."""
    x, y, z = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    return np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * (k @ k)


def board_view(focal, centre, distance, tilt_deg=0.0, tilt_axis_deg=0.0, spin_deg=0.0, offset=(0.0, 0.0)):
    """Homography from board coordinates (mm) to pixels.

    The camera looks along +z with principal point ``centre``; the board's centre lies at
    (offset, distance) mm, its printed side facing the camera. The board is turned by
    ``spin_deg`` about its normal, then tilted by ``tilt_deg`` about the in-plane axis at
    ``tilt_axis_deg`` from the image's x axis.
    """
    a = math.radians(tilt_axis_deg)
    r = rotation((math.cos(a), math.sin(a), 0.0), math.radians(tilt_deg)) @ rotation(
        (0, 0, 1), math.radians(spin_deg)
    )
    k = np.array([[focal, 0, centre[0]], [0, focal, centre[1]], [0, 0, 1.0]])
    t = np.array([offset[0], offset[1], distance], float)
    return k @ np.column_stack([r[:, 0], r[:, 1], t])


def project(h, points):
    """Pixels of board points (n, 2) through homography h."""
    points = np.atleast_2d(np.asarray(points, float))
    p = h @ np.vstack([points.T, np.ones(len(points))])
    return (p[:2] / p[2]).T


def depth(h, points):
    """The third homogeneous coordinate of board points: their depth up to h's scale."""
    points = np.atleast_2d(np.asarray(points, float))
    return (h @ np.vstack([points.T, np.ones(len(points))]))[2]


def sectors(code, n):
    return np.array([(code >> i) & 1 for i in range(n)], bool)


def _white(dx, dy, r0, k1, k2, bits):
    """Whether board offsets (dx, dy) from a marker's centre are white."""
    rho = np.hypot(dx, dy) / r0
    sector = (np.floor(np.mod(np.arctan2(dy, dx), 2 * np.pi) * len(bits) / (2 * np.pi)).astype(int)) % len(bits)
    return (rho <= 1) | ((rho >= k1) & (rho <= k2) & bits[sector])


def _pixel_rays(h_inv, u, v):
    p = h_inv @ np.vstack([u.ravel(), v.ravel(), np.ones(u.size)])
    return p[0] / p[2], p[1] / p[2]


def _marker_coverage(h, h_inv, shape, centre, r0, family, code, supersample):
    """Coverage by white of the pixels around one marker: (rows, cols, values) of a patch."""
    n, k1, k2 = family
    bits = sectors(code, n)
    angles = np.linspace(0, 2 * np.pi, 73)
    reach = 1.1 * k2 * r0
    outline = project(h, np.column_stack([centre[0] + reach * np.cos(angles), centre[1] + reach * np.sin(angles)]))
    u0 = max(int(math.floor(outline[:, 0].min())) - 1, 0)
    u1 = min(int(math.ceil(outline[:, 0].max())) + 1, shape[1] - 1)
    v0 = max(int(math.floor(outline[:, 1].min())) - 1, 0)
    v1 = min(int(math.ceil(outline[:, 1].max())) + 1, shape[0] - 1)
    if u1 < u0 or v1 < v0:
        return None
    v, u = np.mgrid[v0 : v1 + 1, u0 : u1 + 1].astype(float)
    x, y = _pixel_rays(h_inv, u, v)
    dx, dy = x - centre[0], y - centre[1]
    coverage = _white(dx, dy, r0, k1, k2, bits).astype(float)

    # How far (board units) a pixel's corners reach from its centre: pixels farther than that
    # from every edge are pure.
    reach = np.zeros(u.size)
    for su, sv in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        cx, cy = _pixel_rays(h_inv, u + su, v + sv)
        reach = np.maximum(reach, np.hypot(cx - x, cy - y))
    reach *= 1.01
    radius = np.hypot(dx, dy)
    mixed = np.zeros(u.size, bool)
    for edge in (1.0, k1, k2):
        mixed |= np.abs(radius - edge * r0) <= reach
    in_ring = (radius >= k1 * r0 - reach) & (radius <= k2 * r0 + reach)
    angle = np.arctan2(dy, dx)
    nearest = np.round(angle * n / (2 * np.pi)) * 2 * np.pi / n
    mixed |= in_ring & (np.abs(radius * np.sin(angle - nearest)) <= reach)

    index = np.flatnonzero(mixed)
    offsets = (np.arange(supersample) + 0.5) / supersample - 0.5
    ou, ov = np.meshgrid(offsets, offsets)
    ou, ov = ou.ravel(), ov.ravel()
    chunk = max(1, 2_000_000 // len(ou))
    uf, vf = u.ravel(), v.ravel()
    for start in range(0, len(index), chunk):
        part = index[start : start + chunk]
        su = (uf[part][:, None] + ou[None, :]).ravel()
        sv = (vf[part][:, None] + ov[None, :]).ravel()
        sx, sy = _pixel_rays(h_inv, su, sv)
        white = _white(sx - centre[0], sy - centre[1], r0, k1, k2, bits)
        coverage[part] = white.reshape(len(part), -1).mean(axis=1)
    return (slice(v0, v1 + 1), slice(u0, u1 + 1)), coverage.reshape(u.shape)


def render(shape, h, markers, family, r0, black=BLACK, white=WHITE, noise=0.0, seed=0, supersample=8, extra=None):
    """A grey uint8 image of the given (rows, cols) shape showing the markers.

    ``markers`` holds (x, y, code) board positions (mm), ``family`` is (N, k1, k2), ``r0`` the
    disc radius (mm); ``noise`` the Gaussian noise's deviation as a share of white - black.
    ``extra``, when given, is a coverage image (0..1) drawn in white over the board.
    """
    h = np.asarray(h, float)
    h_inv = np.linalg.inv(h)
    coverage = np.zeros(shape) if extra is None else np.array(extra, float)
    for x, y, code in markers:
        patch = _marker_coverage(h, h_inv, shape, (x, y), r0, family, code, supersample)
        if patch is not None:
            where, values = patch
            coverage[where] = np.maximum(coverage[where], values)
    image = black + (white - black) * coverage
    if noise:
        image = image + np.random.default_rng(seed).normal(0.0, noise * (white - black), shape)
    return np.clip(np.round(image), 0, 255).astype(np.uint8)


def disc_ellipse_centre(h, centre, r0):
    """Centre of the ellipse that is the image of a marker's disc (not the image of its centre)."""
    h_inv = np.linalg.inv(h)
    circle = np.diag([1.0, 1.0, -r0 * r0])
    circle[:2, 2] = circle[2, :2] = -np.asarray(centre, float)
    circle[2, 2] = centre[0] ** 2 + centre[1] ** 2 - r0 * r0
    conic = h_inv.T @ circle @ h_inv
    return -np.linalg.solve(conic[:2, :2], conic[:2, 2])


def board_layout(shape, h, r0, family, pitch, margin=3.0, min_radius=0.0):
    """Board positions on a square grid of the given pitch (mm) whose whole marker, ring and
    a margin (pixels) around it, lies inside the image, and whose disc's image is at least
    ``min_radius`` pixels across its longer semi-axis."""
    k2 = family[2]
    h_inv = np.linalg.inv(h)
    middle = project(h_inv, [[shape[1] / 2, shape[0] / 2]])[0]
    corners = project(h_inv, [[0, 0], [shape[1], 0], [0, shape[0]], [shape[1], shape[0]]])
    span = min(np.abs(corners - middle).max(), 4 * np.abs(corners - middle).min() + pitch) + pitch
    steps = np.arange(-span, span + pitch, pitch)
    gx, gy = np.meshgrid(steps, steps)
    centres = middle + np.column_stack([gx.ravel(), gy.ravel()])
    angles = np.linspace(0, 2 * np.pi, 49)
    circle = np.column_stack([np.cos(angles), np.sin(angles)])
    points = (centres[:, None, :] + k2 * r0 * circle[None, :, :]).reshape(-1, 2)
    homogeneous = h @ np.vstack([points.T, np.ones(len(points))])
    w = homogeneous[2].reshape(len(centres), -1)
    ahead = np.all(w > 0, axis=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        outline = (homogeneous[:2] / homogeneous[2]).T.reshape(len(centres), -1, 2)
    inside = ahead & np.all(outline.min(axis=1) >= margin, axis=1)
    inside &= np.all(outline.max(axis=1) <= np.array(shape[::-1]) - 1 - margin, axis=1)
    centres = centres[inside]
    disc = project(h, (centres[:, None, :] + r0 * circle[None, :, :]).reshape(-1, 2)).reshape(len(centres), -1, 2)
    radius = np.hypot(*(disc - project(h, centres)[:, None, :]).transpose(2, 0, 1)).max(axis=1)
    return [tuple(c) for c in centres[radius >= min_radius]]


def blur(image, sigma):
    """The image blurred by a Gaussian of the given deviation (pixels), borders repeated."""
    radius = int(math.ceil(3 * sigma))
    x = np.arange(-radius, radius + 1)
    kernel = np.exp(-(x**2) / (2 * sigma * sigma))
    kernel /= kernel.sum()
    padded = np.pad(np.asarray(image, float), radius, mode="edge")
    rows = sum(w * padded[:, i : i + image.shape[1]] for i, w in enumerate(kernel))
    out = sum(w * rows[i : i + image.shape[0], :] for i, w in enumerate(kernel))
    return np.clip(np.round(out), 0, 255).astype(np.uint8)


def board_scene(probe, tilt, r0_px, seed, shape=(600, 800), family=FAMILY, count=36, codes=None,
                supersample=16, noise=NOISE, focal=1200.0, distance=500.0, gap=2.5):
    """A board of markers seen at a tilt about a random in-plane axis, turned by a random angle,
    through a pinhole: (image, truth (n, 2), codes (n,)). Every disc spans at least r0_px pixels
    across its longer semi-axis."""
    rng = np.random.default_rng(seed)
    h = board_view(focal, (shape[1] / 2 - 0.37, shape[0] / 2 + 0.21), distance, tilt,
                   rng.uniform(0, 360), rng.uniform(0, 360))
    r0 = r0_px * distance / focal
    places = board_layout(shape, h, r0, family, r0 * (2 * family[2] + gap), min_radius=r0_px)
    places = [places[i] for i in rng.permutation(len(places))[:count]]
    if codes is None:
        pool = probe.valid_codes(family[0])
        codes = pool[rng.integers(len(pool), size=len(places))]
    assert len(places) >= len(codes)
    markers = [(x, y, int(c)) for (x, y), c in zip(places, codes)]
    image = render(shape, h, markers, family, r0, noise=noise, seed=seed, supersample=supersample)
    return image, project(h, [(m[0], m[1]) for m in markers]), np.array([m[2] for m in markers])
