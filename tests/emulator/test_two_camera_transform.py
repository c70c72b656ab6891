"""GetTwoCameraTransformByCodedCircleMarker in the emulator: markers found in two images, their
3-D centres taken from the point maps, and the rigid transform between the cameras.

The inputs are built here: a board of two faces meeting at a ridge (so the markers are not
coplanar) seen by a pinhole camera from two poses; each image shows the markers drawn with
anti-aliasing (marker_drawing), and each point map holds, per pixel, where the pixel's ray meets
the board. The convention under test: the result maps points of the first point map's frame
into the second's, p2 = R p1 + t.
"""

import math

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import CodedCircleMarkerType, ImageTypeEnum, PointMapTypeEnum, Size
from support import marker_drawing as md
from support.threads import run_concurrently

OPERATION = "GetTwoCameraTransformByCodedCircleMarker"
INVALID_ARGUMENT, NOT_FOUND = -1, -4
FAMILY = (12, 2.0, 3.0)
SHAPE = (512, 640)  # rows, columns
FOCAL = 1100.0
K = np.array([[FOCAL, 0, 319.5], [0, FOCAL, 255.5], [0, 0, 1.0]])
R0 = 2.5  # mm: about 7 px at the board's distance
HALF_WIDTH, HALF_HEIGHT = 110.0, 60.0  # mm, each face's extent from the ridge and the middle

# Goals on noise-free data.
MAX_ANGLE_DEG = 0.005
MAX_SHIFT_MM = 0.02


def valid_codes(n=12):
    codes = []
    for value in range(1, 2**n - 1):
        turns = [((value >> k) | (value << (n - k))) & (2**n - 1) for k in range(n)]
        if len(set(turns)) == n and min(turns) == value:
            codes.append(value)
    return codes


CODES = valid_codes()[::27][:12]


def rotation(axis, angle_deg):
    return md.rotation(axis, math.radians(angle_deg))


class Face:
    """One face of the board: origin, in-plane axes and extent along x (in its own frame)."""

    def __init__(self, angle_deg, x_range):
        a = math.radians(angle_deg)
        self.origin = np.zeros(3)
        self.ex = np.array([math.cos(a), 0.0, math.sin(a)])
        self.ey = np.array([0.0, 1.0, 0.0])
        self.normal = np.cross(self.ex, self.ey)  # away from the printed side
        self.x_range = x_range

    def world(self, x, y):
        return self.origin + x * self.ex + y * self.ey


def board(fold_deg=20.0):
    """Two faces meeting at the ridge x = 0, each bent back by fold_deg (0: one plane), and a
    dozen markers (face, x, y, code), six per face."""
    faces = [Face(-fold_deg, (-HALF_WIDTH, 0.0)), Face(fold_deg, (0.0, HALF_WIDTH))]
    markers = []
    columns = [(0, x) for x in (-85.0, -57.0, -29.0)] + [(1, x) for x in (29.0, 57.0, 85.0)]
    for row, y in enumerate((-22.0, 22.0)):
        for column, (face, x) in enumerate(columns):
            markers.append((face, x + (4.0 if row else 0.0), y, CODES[row * 6 + column]))
    return faces, markers


# Camera poses: p_camera = R p_board + t.
POSES = [
    (rotation((0.3, 1, 0.1), 9.0), np.array([6.0, -4.0, 420.0])),
    (rotation((-0.4, 1, -0.2), -14.0), np.array([-12.0, 7.0, 455.0])),
]


def truth(first=0, second=1):
    """p_second = R p_first + t."""
    (r1, t1), (r2, t2) = POSES[first], POSES[second]
    r = r2 @ r1.T
    return r, t2 - r @ t1


def render(faces, markers, pose):
    """The Mono8 image and the points (rows, cols, 3) one camera sees, NaN off the board."""
    r, t = pose
    image = np.full(SHAPE, md.BLACK, np.uint8)
    for index, face in enumerate(faces):
        h = K @ np.column_stack([r @ face.ex, r @ face.ey, r @ face.origin + t])
        mine = [(x, y, code) for f, x, y, code in markers if f == index]
        if mine:
            image = np.maximum(image, md.render(SHAPE, h, mine, FAMILY, R0))
    v, u = np.mgrid[0 : SHAPE[0], 0 : SHAPE[1]].astype(float)
    rays = np.stack([u, v, np.ones_like(u)], axis=-1) @ np.linalg.inv(K).T
    points = np.full(SHAPE + (3,), np.nan)
    best = np.full(SHAPE, np.inf)
    for face in faces:
        normal, origin = r @ face.normal, r @ face.origin + t
        with np.errstate(divide="ignore", invalid="ignore"):
            s = (origin @ normal) / (rays @ normal)
        hit = rays * s[..., None]
        x = (hit - origin) @ (r @ face.ex)
        y = (hit - origin) @ (r @ face.ey)
        inside = (s > 0) & (s < best) & (x >= face.x_range[0]) & (x <= face.x_range[1])
        inside &= np.abs(y) <= HALF_HEIGHT
        points[inside] = hit[inside]
        best[inside] = s[inside]
    return image, points


def centres(faces, markers, pose):
    """The markers' true centres in a camera's frame, by code."""
    r, t = pose
    return {code: r @ faces[f].world(x, y) + t for f, x, y, code in markers}


def make_view(image, points):
    img = PyQOB.ImageCreate(ImageTypeEnum.Mono8, Size(image.shape[1], image.shape[0]))
    np.asarray(img)[...] = image.reshape(np.asarray(img).shape)
    pm = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(points.shape[1], points.shape[0]))
    np.asarray(pm)[...] = points
    return pm, img


def register(view1, view2, marker_type=None):
    return PyQOB.GetTwoCameraTransformByCodedCircleMarker(
        view1[0], view1[1], view2[0], view2[1], marker_type or CodedCircleMarkerType())


def angle_deg(r_found, r_true):
    c = (np.trace(r_found @ r_true.T) - 1) / 2
    return math.degrees(math.acos(min(1.0, max(-1.0, c))))


def errors(result, first=0, second=1):
    r_true, t_true = truth(first, second)
    return angle_deg(result[1], r_true), float(np.linalg.norm(result[2] - t_true))


@pytest.fixture(scope="module")
def scenes():
    """Images and point maps of both cameras, for a two-face and a flat board."""
    out = {}
    for name, fold in (("two faces", 20.0), ("flat", 0.0)):
        faces, markers = board(fold)
        out[name] = (faces, markers, [render(faces, markers, pose) for pose in POSES])
    return out


def assert_failed(result, code, message):
    assert result[0] == code
    assert (result[1] == 0).all() and (result[2] == 0).all()
    assert (PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()) == (code, f"{OPERATION}: {message}")


# --- accuracy and convention --------------------------------------------------------------------


@pytest.mark.parametrize("name", ["two faces", "flat"])
def test_noise_free_views_give_the_transform_within_the_goal(scenes, name):
    _, _, views = scenes[name]
    result = register(make_view(*views[0]), make_view(*views[1]))
    assert result[0] == 12
    angle, shift = errors(result)
    assert angle <= MAX_ANGLE_DEG and shift <= MAX_SHIFT_MM, (angle, shift)
    assert np.linalg.det(result[1]) == pytest.approx(1.0, abs=1e-12)
    np.testing.assert_allclose(result[1] @ result[1].T, np.eye(3), atol=1e-12)
    assert (PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()) == (0, "")


def test_the_transform_maps_the_first_frame_into_the_second_and_swapping_inverts_it(scenes):
    faces, markers, views = scenes["two faces"]
    one, two = make_view(*views[0]), make_view(*views[1])
    forward, backward = register(one, two), register(two, one)
    assert forward[0] == backward[0] == 12
    # The direction as stated, against each camera's own view of the markers.
    first, second = centres(faces, markers, POSES[0]), centres(faces, markers, POSES[1])
    for code in first:
        moved = forward[1] @ first[code] + forward[2]
        assert np.linalg.norm(moved - second[code]) < MAX_SHIFT_MM + 0.01
    angle, shift = errors(backward, first=1, second=0)
    assert angle <= MAX_ANGLE_DEG and shift <= MAX_SHIFT_MM
    np.testing.assert_allclose(backward[1], forward[1].T, atol=1e-6)
    np.testing.assert_allclose(backward[2], -forward[1].T @ forward[2], atol=0.02)
    # TransformPointCloud with the result brings the first cloud onto the second camera's frame.
    pm = one[0]
    PyQOB.TransformPointCloud(forward[1], forward[2], pm)
    moved = np.asarray(pm)
    seen = np.isfinite(moved).all(axis=2)
    r, t = truth()
    expected = views[0][1][seen] @ r.T + t
    assert np.abs(moved[seen] - expected).max() < 0.05


def marker_noise_covariance(sigma, normal):
    """Covariance of one marker's 3-D centre when every point of the map carries isotropic
    Gaussian noise of deviation sigma: the estimator (a quadratic fitted over the 9 x 9 pixel
    window, its value at the centre put onto the fitted plane) keeps g sigma^2 in the plane
    (g from the least-squares design) and about sigma^2 / 81 along the normal."""
    d = np.arange(-4, 5, dtype=float)
    du, dv = [a.ravel() for a in np.meshgrid(d, d)]
    design = np.column_stack([np.ones_like(du), du, dv, du * du, du * dv, dv * dv])
    g = np.linalg.inv(design.T @ design)[0, 0]
    n = normal / np.linalg.norm(normal)
    along = np.outer(n, n)
    return sigma**2 * (g * (np.eye(3) - along) + along / len(du))


def kabsch(a, b):
    ca, cb = a.mean(axis=0), b.mean(axis=0)
    u, _, vt = np.linalg.svd((a - ca).T @ (b - cb))
    d = np.diag([1, 1, np.sign(np.linalg.det(vt.T @ u.T))])
    r = vt.T @ d @ u.T
    return r, cb - r @ ca


def test_noise_on_the_point_maps_stays_near_the_monte_carlo_bound(scenes):
    """The bound: the RMS errors of a least-squares fit to the true centres disturbed by the
    noise the centre estimator leaves (marker_noise_covariance), over 2000 draws. The emulator,
    over 8 noisy captures of both views, stays within 1.5 times that bound (plus the noise-free
    goal for what the detector contributes)."""
    sigma = 0.15  # mm per coordinate of every point
    faces, markers, views = scenes["two faces"]
    first, second = centres(faces, markers, POSES[0]), centres(faces, markers, POSES[1])
    codes = sorted(first)
    covariances = []
    for pose in POSES:
        r = pose[0]
        covariances.append(
            [np.linalg.cholesky(marker_noise_covariance(sigma, r @ faces[f].normal))
             for f, _, _, _ in sorted(markers, key=lambda m: m[3])])
    a = np.array([first[c] for c in codes])
    b = np.array([second[c] for c in codes])
    rng = np.random.default_rng(7)
    r_true, t_true = truth()
    bound_angle, bound_shift = [], []
    for _ in range(2000):
        na = a + np.array([l @ rng.normal(size=3) for l in covariances[0]])
        nb = b + np.array([l @ rng.normal(size=3) for l in covariances[1]])
        r, t = kabsch(na, nb)
        bound_angle.append(angle_deg(r, r_true))
        bound_shift.append(np.linalg.norm(t - t_true))
    rms = lambda v: math.sqrt(np.mean(np.square(v)))
    bound_angle, bound_shift = rms(bound_angle), rms(bound_shift)

    found_angle, found_shift = [], []
    for seed in range(8):
        noisy = []
        for k, (image, points) in enumerate(views):
            noise = np.random.default_rng([seed, k]).normal(0.0, sigma, points.shape)
            noisy.append(make_view(image, points + noise))
        result = register(*noisy)
        assert result[0] == 12
        angle, shift = errors(result)
        found_angle.append(angle)
        found_shift.append(shift)
    assert rms(found_angle) <= 1.5 * bound_angle + MAX_ANGLE_DEG, (rms(found_angle), bound_angle)
    assert rms(found_shift) <= 1.5 * bound_shift + MAX_SHIFT_MM, (rms(found_shift), bound_shift)


# --- markers left out ---------------------------------------------------------------------------


def test_a_marker_moved_between_the_views_is_rejected(scenes):
    faces, markers, views = scenes["two faces"]
    moved = [(f, x + 6.0, y - 3.0, c) if c == CODES[4] else (f, x, y, c) for f, x, y, c in markers]
    result = register(make_view(*views[0]), make_view(*render(faces, moved, POSES[1])))
    assert result[0] == 11
    angle, shift = errors(result)
    assert angle <= MAX_ANGLE_DEG and shift <= MAX_SHIFT_MM, (angle, shift)


def test_two_moved_markers_are_rejected_and_would_spoil_a_plain_fit(scenes):
    faces, markers, views = scenes["two faces"]
    shifted = {CODES[0]: (0.0, 8.0), CODES[9]: (-7.0, 0.0)}
    moved = [(f, x + shifted.get(c, (0, 0))[0], y + shifted.get(c, (0, 0))[1], c)
             for f, x, y, c in markers]
    result = register(make_view(*views[0]), make_view(*render(faces, moved, POSES[1])))
    assert result[0] == 10
    angle, shift = errors(result)
    assert angle <= MAX_ANGLE_DEG and shift <= MAX_SHIFT_MM, (angle, shift)
    # A fit to all markers would be far off: the rejection is what keeps the goal.
    first, second = centres(faces, markers, POSES[0]), centres(faces, moved, POSES[1])
    r, t = kabsch(np.array([first[c] for c in CODES]), np.array([second[c] for c in CODES]))
    assert np.linalg.norm(t - truth()[1]) > 10 * MAX_SHIFT_MM


def test_a_code_seen_twice_in_one_image_is_left_out(scenes):
    faces, markers, views = scenes["two faces"]
    twice = markers + [(1, 57.0, -50.0, CODES[0])]
    image, points = render(faces, twice, POSES[0])
    result = register(make_view(image, points), make_view(*views[1]))
    assert result[0] == 11
    angle, shift = errors(result)
    assert angle <= MAX_ANGLE_DEG and shift <= MAX_SHIFT_MM


def test_a_marker_without_enough_points_around_its_centre_is_left_out(scenes):
    faces, markers, views = scenes["two faces"]
    image, points = views[0]
    points = points.copy()
    face, x, y, code = markers[3]
    r, t = POSES[0]
    u, v, w = K @ (r @ faces[face].world(x, y) + t)
    u, v = int(round(u / w)), int(round(v / w))
    points[v - 6 : v + 7, u - 6 : u + 7] = np.nan
    points[v - 4 : v + 5 : 3, u - 4 : u + 5 : 3] = [0.0, 0.0, 400.0]  # 9 points: too few
    result = register(make_view(image, points), make_view(*views[1]))
    assert result[0] == 11
    angle, shift = errors(result)
    assert angle <= MAX_ANGLE_DEG and shift <= MAX_SHIFT_MM


# --- failures -----------------------------------------------------------------------------------


@pytest.mark.parametrize("kept, count", [(2, "2 markers are"), (1, "1 marker is"), (0, "0 markers are")])
def test_fewer_than_three_common_markers_are_refused(scenes, kept, count):
    faces, markers, views = scenes["two faces"]
    result = register(make_view(*views[0]), make_view(*render(faces, markers[:kept], POSES[1])))
    assert_failed(result, NOT_FOUND, f"{count} common to both images; at least 3 are needed")


def test_markers_on_one_line_are_refused(scenes):
    faces, markers, _ = scenes["two faces"]
    row = [m for m in markers if m[0] == 0 and m[2] < 0]  # one face, one row: a straight line
    assert len(row) == 3
    views = [make_view(*render(faces, row, pose)) for pose in POSES]
    assert_failed(register(*views), INVALID_ARGUMENT,
                  "the 3 markers common to both images lie on one line, which leaves the "
                  "rotation about it undetermined")


def test_an_image_and_point_map_of_different_sizes_are_refused(scenes):
    _, _, views = scenes["two faces"]
    image, points = views[1]
    assert_failed(register(make_view(*views[0]), make_view(image, points[:-1])), INVALID_ARGUMENT,
                  "the second image is 640 x 512 pixels but its point map 640 x 511; "
                  "they must match")


def test_untouched_outputs_stay_zero(scenes):
    _, _, views = scenes["two faces"]
    qob_emulator.inject(OPERATION, "untouched")
    result = register(make_view(*views[0]), make_view(*views[1]))
    assert result[0] == 12
    assert (result[1] == 0).all() and (result[2] == 0).all()


def test_images_without_markers_have_none_in_common():
    blank = np.full(SHAPE, md.BLACK, np.uint8)
    points = np.zeros(SHAPE + (3,))
    points[..., 2] = 400.0
    result = register(make_view(blank, points), make_view(blank, points))
    assert_failed(result, NOT_FOUND, "0 markers are common to both images; at least 3 are needed")


def test_concurrent_calls_on_shared_views_agree_and_repeat_exactly(scenes):
    _, _, views = scenes["two faces"]
    one, two = make_view(*views[0]), make_view(*views[1])
    reference = register(one, two)
    results = [None] * 4

    def work(i):
        results[i] = register(one, two) if i % 2 == 0 else register(two, one)

    run_concurrently(work, 4)
    for i, result in enumerate(results):
        expected = reference if i % 2 == 0 else register(two, one)
        assert result[0] == expected[0] == 12
        np.testing.assert_array_equal(result[1], expected[1])
        np.testing.assert_array_equal(result[2], expected[2])


def test_three_markers_off_one_line_are_enough(scenes):
    faces, markers, _ = scenes["two faces"]
    three = [markers[0], markers[5], markers[9]]
    result = register(*[make_view(*render(faces, three, pose)) for pose in POSES])
    assert result[0] == 3
    angle, shift = errors(result)
    assert angle <= 4 * MAX_ANGLE_DEG and shift <= 4 * MAX_SHIFT_MM, (angle, shift)


def test_a_view_registered_with_itself_gives_the_identity(scenes):
    _, _, views = scenes["two faces"]
    view = make_view(*views[0])
    result = register(view, view)
    assert result[0] == 12
    np.testing.assert_allclose(result[1], np.eye(3), atol=1e-12)
    np.testing.assert_allclose(result[2], 0.0, atol=1e-9)
