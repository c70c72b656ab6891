"""The emulator's scene, optics and capture pipeline, checked against ground truth computed here
from the reported intrinsics and the scene's own geometry (projection in support/cameras.py,
rays in support/pipeline.py)."""

import numpy as np
import pytest

from support.cameras import pixel_grid, project
from support.native import probe_path
from support.pipeline import Probe, pixel_rays

W, H = 320, 256
NEAR, FAR = 300, 600


@pytest.fixture(scope="module")
def probe_binary():
    return probe_path("pipeline_probe")


@pytest.fixture
def probe(probe_binary, tmp_path):
    return Probe(probe_binary, tmp_path)


def device(objects, noise=False, seed=0, **fields):
    out = {"model": "X1", "serial": "PIPE-1", "resolution": {"width": W, "height": H},
           "near_mm": NEAR, "far_mm": FAR,
           "scene": {"seed": seed, "noise": noise, "objects": objects}}
    out.update(fields)
    return out


def plane(z=450.0, normal=(0, 0, -1), **extra):
    return {"type": "plane", "point": [0, 0, z], "normal": list(normal), **extra}


def error_std(noisy, truth):
    both = noisy.valid & truth.valid
    return np.std((noisy.depth - truth.depth)[both])


# --- geometry without noise -------------------------------------------------------------------

@pytest.mark.parametrize("normal", [(0, 0, -1), (0.25, -0.35, -1), (-0.6, 0.1, -1)])
def test_noise_free_points_lie_on_their_surface_and_project_to_their_pixel(probe, normal):
    c = probe.run(device([plane(normal=normal)]))
    n = np.array(normal, float) / np.linalg.norm(normal)
    valid = c.valid
    assert valid.mean() > 0.99
    p = c.points[valid]
    assert np.max(np.abs((p - [0, 0, 450]) @ n)) < 1e-3  # 1 micrometre
    K, dist = c.camera()
    uv = project(c.points, K.astype(np.float32).astype(np.float64), dist.astype(np.float32))
    assert np.max(np.abs(uv[valid] - pixel_grid(H, W)[valid])) < 1e-6
    np.testing.assert_array_equal(c.depth[valid], c.points[..., 2][valid])
    assert np.all((c.confidence[valid] > 0) & (c.confidence[valid] <= 1))
    assert np.all(np.isnan(c.points[~valid])) and np.all(c.confidence[~valid] == 0)


def test_solids_are_hit_exactly(probe):
    objects = [plane(520),
               {"type": "sphere", "center": [-60, 0, 440], "radius": 30},
               {"type": "box", "center": [40, -40, 460], "size": [40, 30, 20],
                "rotation": [0.3, 0.4, 0.2]},
               {"type": "cylinder", "center": [40, 50, 450], "axis": [1, 0.2, 0.3],
                "radius": 15, "length": 60}]
    c = probe.run(device(objects), {"light_contrast_threshold": 0})
    p = c.points[c.valid]
    on_plane = np.abs(p[:, 2] - 520) < 1e-3
    on_sphere = np.abs(np.linalg.norm(p - [-60, 0, 440], axis=1) - 30) < 1e-3
    axis = np.array([1, 0.2, 0.3]) / np.linalg.norm([1, 0.2, 0.3])
    d = p - [40, 50, 450]
    along = d @ axis
    radial = np.linalg.norm(d - np.outer(along, axis), axis=1)
    on_cylinder = ((np.abs(radial - 15) < 1e-3) & (np.abs(along) <= 30 + 1e-3)) | (
        (np.abs(np.abs(along) - 30) < 1e-3) & (radial <= 15 + 1e-3))
    theta = np.linalg.norm([0.3, 0.4, 0.2])
    k = np.array([0.3, 0.4, 0.2]) / theta
    Kx = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    R = np.eye(3) + np.sin(theta) * Kx + (1 - np.cos(theta)) * Kx @ Kx
    local = (p - [40, -40, 460]) @ R  # into the box frame
    inside = np.all(np.abs(local) <= np.array([20, 15, 10]) + 1e-3, axis=1)
    on_box = inside & np.any(np.abs(np.abs(local) - [20, 15, 10]) < 1e-3, axis=1)
    assert np.all(on_plane | on_sphere | on_cylinder | on_box)
    for part in (on_sphere, on_cylinder, on_box):
        assert part.sum() > 200


def test_shadows_are_holes_exactly_where_the_projector_is_blocked(probe):
    center, radius = np.array([0.0, 0.0, 380.0]), 30.0
    objects = [plane(450), {"type": "sphere", "center": list(center), "radius": radius}]
    c = probe.run(device(objects), {"light_contrast_threshold": 0})
    K, dist = c.camera()
    rays = pixel_rays(K, dist, W, H)
    source = np.array(c.summary["projector_origin"])

    def first_sphere_hit(origin, direction):
        oc = origin - center
        b = np.sum(oc * direction, axis=-1)
        disc = b * b - (np.sum(oc * oc, axis=-1) - radius ** 2)
        t = -b - np.sqrt(np.maximum(disc, 0))
        return np.where(disc > 0, t, np.inf)

    t_sphere = first_sphere_hit(np.zeros(3), rays)
    sees_sphere = np.isfinite(t_sphere)
    point = np.where(sees_sphere[..., None], rays * t_sphere[..., None],
                     rays * (450 / rays[..., 2])[..., None])
    to_source = source - point
    distance = np.linalg.norm(to_source, axis=-1)
    direction = to_source / distance[..., None]
    normal = np.where(sees_sphere[..., None], (point - center) / radius, [0, 0, -1.0])
    facing = np.sum(normal * direction, axis=-1) > 0
    t_block = first_sphere_hit(point + 1e-3 * direction, direction)
    blocked = ~sees_sphere & (t_block > 0) & (t_block < distance)
    expected = facing & ~blocked
    mismatch = expected != c.valid
    assert mismatch.sum() <= 0.002 * W * H
    shadow = ~c.valid & ~sees_sphere
    assert shadow.sum() > 500
    # The projector stands at +x: the shadow falls on the -x side of the sphere.
    u = pixel_grid(H, W)[..., 0]
    assert u[shadow].mean() < u[sees_sphere].mean() - 10


# --- noise -----------------------------------------------------------------------------------

def test_the_same_key_repeats_bit_for_bit_and_other_keys_differ(probe):
    scene = [plane(480), {"type": "sphere", "center": [0, 0, 420], "radius": 40}]
    a = probe.run(device(scene, noise=True), k=3)
    b = probe.run(device(scene, noise=True), k=3)
    for field in ("points", "depth", "confidence", "image"):
        assert getattr(a, field).tobytes() == getattr(b, field).tobytes(), field
    later = probe.run(device(scene, noise=True), k=4)
    other_seed = probe.run(device(scene, noise=True, seed=9), k=3)
    other_serial = probe.run(dict(device(scene, noise=True), serial="PIPE-2"), k=3)
    for other in (later, other_seed, other_serial):
        both = a.valid & other.valid
        assert np.mean(a.depth[both] != other.depth[both]) > 0.9
        assert np.any(a.image != other.image)


def test_depth_noise_grows_with_z_squared_at_equal_signal(probe):
    stds = []
    for z in (350.0, 550.0):
        # The projector's light falls with distance squared: lengthen the exposure to match.
        request = {"exposures": [{"time_ms": 4.0 * (z / 350.0) ** 2}], "auto_noise_removal": False,
                   "noise_removal_points": 0}
        noisy = probe.run(device([plane(z)], noise=True), request)
        truth = probe.run(device([plane(z)]), request)
        stds.append(error_std(noisy, truth))
    ratio = stds[1] / stds[0]
    assert ratio == pytest.approx((550 / 350) ** 2, rel=0.2)


def test_depth_noise_falls_as_the_signal_grows(probe):
    stds = []
    for brightness in (40, 240):
        request = {"exposures": [{"time_ms": 11, "brightness": brightness}]}
        stds.append(error_std(probe.run(device([plane()], noise=True), request),
                              probe.run(device([plane()]), request)))
    assert stds[0] > 1.8 * stds[1]


def test_noise_moves_points_only_along_their_pixel_ray(probe):
    c = probe.run(device([plane(normal=(0.2, 0.1, -1))], noise=True))
    K, dist = c.camera()
    uv = project(c.points, K, dist)
    assert np.max(np.abs(uv[c.valid] - pixel_grid(H, W)[c.valid])) < 1e-6


@pytest.mark.parametrize("mode, patterns", [("Fast", 12), ("Normal", 21), ("Ultra", 34),
                                            ("Robust", 20), ("AntiInterReflection", 30),
                                            ("SwingLineScan", 64)])
def test_acquisition_time_counts_patterns_scans_and_exposures(probe, mode, patterns):
    request = {"mode": mode, "exposures": [{"time_ms": 11, "scan_times": 2}, {"time_ms": 30}]}
    c = probe.run(device([plane()]), request)
    assert c.summary["acquisition_ms"] == pytest.approx(patterns * (2 * 12.5 + 31.5))


def test_modes_trade_time_for_noise(probe):
    truth = probe.run(device([plane()]))
    std = {mode: error_std(probe.run(device([plane()], noise=True), {"mode": mode}), truth)
           for mode in ("Fast", "Normal", "Ultra")}
    assert std["Fast"] > 1.3 * std["Normal"] > 1.3 * 1.3 * std["Ultra"]


def test_robust_mode_reads_fringes_too_weak_for_the_others(probe):
    dark = [plane(580, albedo=0.03)]
    request = {"exposures": [{"time_ms": 25}]}
    normal = probe.run(device(dark), dict(request, mode="Normal"))
    robust = probe.run(device(dark), dict(request, mode="Robust"))
    assert normal.valid.mean() < 0.05
    assert robust.valid.mean() > 0.9


def test_anti_interreflection_rejects_points_lit_by_other_surfaces(probe):
    # A box standing on a plane: the plane's strip at the box's lit side gets light twice.
    scene = [plane(480), {"type": "box", "center": [-60, 0, 450], "size": [60, 60, 60],
                          "albedo": 0.9}]
    normal = probe.run(device(scene), {"mode": "Normal"})
    anti = probe.run(device(scene), {"mode": "AntiInterReflection"})
    on_plane = np.abs(normal.depth - 480) < 1e-6
    lost = on_plane & normal.valid & ~anti.valid
    assert lost.sum() > 50
    # Only next to the box: a plane far from it is untouched.
    u = pixel_grid(H, W)[..., 0]
    far_side = on_plane & (u > W - 80)
    np.testing.assert_array_equal(anti.valid[far_side], normal.valid[far_side])
    assert np.all(anti.confidence[anti.valid] <= normal.confidence[anti.valid] + 1e-12)


def test_flying_pixels_appear_on_depth_steps_and_noise_removal_drops_them(probe):
    scene = [plane(520), {"type": "box", "center": [0, 0, 430], "size": [80, 60, 20]}]
    truth = probe.run(device(scene))
    raw = probe.run(device(scene, noise=True), {"auto_noise_removal": False,
                                                "noise_removal_distance": 0})
    cleaned = probe.run(device(scene, noise=True))
    def far_off(c):
        both = c.valid & truth.valid
        return np.sum(np.abs(c.depth - truth.depth)[both] > 5)
    assert far_off(raw) > 20
    assert far_off(cleaned) == 0


# --- options ---------------------------------------------------------------------------------

def test_roi_keeps_exactly_its_pixels(probe):
    c = probe.run(device([plane()]), {"roi": [40, 30, 100, 60]})
    inside = np.zeros((H, W), bool)
    inside[30:90, 40:140] = True
    np.testing.assert_array_equal(c.valid, inside)
    assert np.all(c.confidence[~inside] == 0)


def test_roi_of_zero_width_is_the_whole_image(probe):
    assert probe.run(device([plane()]), {"roi": [40, 30, 0, 60]}).valid.all()


def test_truncation_bounds_the_reported_depth(probe):
    tilted = [plane(normal=(0, -0.8, -1))]
    full = probe.run(device(tilted))
    cut = probe.run(device(tilted), {"truncate_z_min": 420, "truncate_z_max": 480})
    assert np.nanmin(full.depth) < 420 and np.nanmax(full.depth) > 480
    d = cut.depth[cut.valid]
    assert d.min() >= 420 and d.max() <= 480
    keep = full.valid & (full.depth >= 420) & (full.depth <= 480)
    np.testing.assert_array_equal(cut.valid, keep)


def test_thresholds_drop_weak_points(probe):
    scene = [plane(500, albedo=0.8), {"type": "sphere", "center": [0, 0, 450], "radius": 40,
                                      "albedo": 0.12}]
    base = probe.run(device(scene))
    on_sphere = base.valid & (base.depth < 495)
    contrast = probe.run(device(scene), {"light_contrast_threshold": 12})
    assert not np.any(contrast.valid & on_sphere)
    assert on_sphere.sum() > 1000
    assert contrast.valid[~on_sphere & base.valid].mean() > 0.99
    level = np.median(base.confidence[on_sphere])
    confident = probe.run(device(scene), {"confidence_threshold": level})
    assert np.all(confident.confidence[confident.valid] >= level)
    assert 0.3 < confident.valid[on_sphere].mean() < 0.7


def test_saturated_exposures_drop_points_and_hdr_merges_the_good_ones(probe):
    bright = [plane(320, albedo=1.0)]
    one = probe.run(device(bright), {"exposures": [{"time_ms": 40}]})
    hdr = probe.run(device(bright), {"exposures": [{"time_ms": 40}, {"time_ms": 4}]})
    assert one.valid.mean() < 0.01
    assert hdr.valid.mean() > 0.99


@pytest.mark.parametrize("request_", [{"smoothness": "Weak"}, {"smoothness": "Strong"},
                                      {"bilateral_kernel": 7},
                                      {"bilateral_kernel": 9, "auto_bilateral": False,
                                       "bilateral_space_sigma": 3, "bilateral_depth_sigma": 1}])
def test_filters_lower_noise_without_moving_edges(probe, request_):
    scene = [plane(520), {"type": "box", "center": [0, 0, 470], "size": [90, 70, 40]}]
    truth = probe.run(device(scene))
    raw = probe.run(device(scene, noise=True))
    smooth = probe.run(device(scene, noise=True), request_)
    assert error_std(smooth, truth) < 0.7 * error_std(raw, truth)
    # Next to the box's outline the error stays at the noise's own scale: nothing is pulled
    # across the step.
    step = np.zeros((H, W), bool)
    jump = np.abs(np.diff(np.nan_to_num(truth.depth), axis=1)) > 10
    step[:, 1:] |= jump
    step[:, :-1] |= jump
    for shift in range(1, 4):
        step[:, shift:] |= step[:, :-shift]
        step[:, :-shift] |= step[:, shift:]
    both = step & smooth.valid & truth.valid
    assert both.sum() > 100
    assert np.max(np.abs(smooth.depth - truth.depth)[both]) < 6 * error_std(raw, truth)
    np.testing.assert_array_equal(smooth.valid, raw.valid)


def test_smoothing_without_noise_changes_nothing(probe):
    scene = [plane(520), {"type": "sphere", "center": [0, 0, 460], "radius": 40}]
    plain = probe.run(device(scene))
    smooth = probe.run(device(scene), {"smoothness": "Strong", "bilateral_kernel": 9})
    assert plain.points.tobytes() == smooth.points.tobytes()


def test_noise_removal_drops_small_isolated_groups(probe):
    scene = [plane(560), {"type": "sphere", "center": [0, 0, 400], "radius": 1.2}]
    kept = probe.run(device(scene), {"auto_noise_removal": False, "noise_removal_distance": 0})
    speck = kept.valid & (kept.depth < 450)
    assert 3 <= speck.sum() < 40
    removed = probe.run(device(scene))
    assert not np.any(removed.valid & (removed.depth < 450))
    # The plane around (and its shadow's border) stays whole.
    assert np.array_equal(removed.valid, kept.valid & ~speck)
    explicit = probe.run(device(scene), {"auto_noise_removal": False,
                                        "noise_removal_distance": 2.0,
                                        "noise_removal_points": 40})
    assert np.array_equal(explicit.valid, removed.valid)
    few = probe.run(device(scene), {"noise_removal_points": 2})
    assert np.array_equal(few.valid, kept.valid)


def test_downsampling_keeps_one_point_per_cube(probe):
    full = probe.run(device([plane(normal=(0.1, -0.2, -1))]))
    d = 4.0
    sparse = probe.run(device([plane(normal=(0.1, -0.2, -1))]), {"downsample_distance": d})
    p = sparse.points[sparse.valid]
    cells = np.floor(p / d).astype(np.int64)
    assert len(np.unique(cells, axis=0)) == len(cells)
    full_cells = np.unique(np.floor(full.points[full.valid] / d).astype(np.int64), axis=0)
    assert len(cells) == len(full_cells)
    np.testing.assert_array_equal(sparse.points[sparse.valid], full.points[sparse.valid])


@pytest.mark.parametrize("normal", [(0, 0, -1), (0.4, -0.3, -1)])
def test_normals_of_a_plane_are_its_normal_turned_to_the_camera(probe, normal):
    n = np.array(normal, float) / np.linalg.norm(normal)
    exact = probe.run(device([plane(normal=normal)]), {"calc_normal": True})
    got = exact.normals[exact.valid]
    assert np.isfinite(got).all()
    assert np.max(np.abs(got - n)) < 1e-6  # n faces the camera (its z is negative)
    noisy = probe.run(device([plane(normal=normal)], noise=True), {"calc_normal": True})
    got = noisy.normals[noisy.valid]
    angles = np.degrees(np.arccos(np.clip(got @ n, -1, 1)))
    assert np.median(angles) < 2.0


def test_normals_follow_curved_surfaces_and_stop_at_edges(probe):
    center = np.array([0.0, 0.0, 450.0])
    scene = [plane(520), {"type": "sphere", "center": list(center), "radius": 40}]
    c = probe.run(device(scene), {"calc_normal": True, "normal_radius": 2})
    on_sphere = c.valid & (c.depth < 500)
    expected = (c.points[on_sphere] - center) / 40
    cosine = np.sum(c.normals[on_sphere] * expected, axis=1)
    assert np.median(cosine) > 0.9999
    on_plane = c.valid & (np.abs(c.depth - 520) < 1e-6)
    assert np.percentile(c.normals[on_plane][:, 2], 99.5) < -0.9999  # never bent by the sphere
    none = probe.run(device(scene), {"calc_normal": True, "normal_radius": 0})
    assert np.isnan(none.normals).all()


def test_output_transform_and_scale_error(probe):
    scene = [plane(normal=(0.2, 0, -1)), {"type": "sphere", "center": [0, 0, 420], "radius": 30}]
    base = probe.run(device(scene), {"calc_normal": True})
    angle = 0.3
    M = np.eye(4)
    M[:3, :3] = [[np.cos(angle), 0, np.sin(angle)], [0, 1, 0], [-np.sin(angle), 0, np.cos(angle)]]
    M[:3, 3] = [10, -20, 30]
    moved = probe.run(device(scene, scale_error=0.01),
                      {"calc_normal": True, "output": M.ravel().tolist()})
    v = base.valid
    np.testing.assert_array_equal(moved.valid, v)
    expected = (1.01 * base.points[v]) @ M[:3, :3].T + M[:3, 3]
    np.testing.assert_allclose(moved.points[v], expected, atol=1e-9)
    turned = probe.run(device(scene), {"calc_normal": True, "output": M.ravel().tolist()})
    np.testing.assert_allclose(turned.normals[v], base.normals[v] @ M[:3, :3].T, atol=1e-9)
    # Scaling leaves normals as they are, bar a tie of the surface gate in a pixel or two.
    assert np.mean(np.abs(moved.normals[v] - turned.normals[v]) > 1e-9) < 1e-4
    np.testing.assert_allclose(moved.depth[v], 1.01 * base.depth[v], rtol=1e-14)


def test_pose_and_drift_place_the_device(probe):
    scene = [plane(450)]
    pose = {"translation": [0, 0, 100]}
    drift = {"rotation": [0, 0, 0], "translation": [0, 0, 2]}
    posed = probe.run(device(scene, pose=pose, drift=drift), k=5)
    np.testing.assert_allclose(posed.depth[posed.valid], 450 - 100 - 10, atol=1e-9)
    turned = probe.run(device(scene, pose={"rotation": [0, 0.2, 0]}))
    # Turned about y, the plane z = 450 of the scene is slanted in the camera's frame.
    n = np.array([np.sin(0.2), 0, -np.cos(0.2)])
    p = turned.points[turned.valid]
    assert np.max(np.abs(p @ n + 450)) < 1e-3


# --- 2-D images --------------------------------------------------------------------------------

def test_2d_images_follow_light_exposure_gain_gamma_and_balance(probe):
    scene = [plane(460, albedo=0.5), {"type": "sphere", "center": [0, 0, 400], "radius": 30}]
    lit = probe.run(device(scene), {"time_ms": 10, "projector": True}, capture="2d").image
    dark = probe.run(device(scene), {"time_ms": 10, "projector": False}, capture="2d").image
    assert lit.mean() > 3 * dark.mean()
    truth = probe.run(device(scene), {"light_contrast_threshold": 0})
    shadow = ~truth.valid  # the sphere's shadow and its own dark side
    plane_lit = truth.valid & (truth.depth > 455)
    assert lit[shadow].mean() < 0.5 * lit[plane_lit].mean()
    short = probe.run(device(scene), {"time_ms": 5}, capture="2d").image
    longer = probe.run(device(scene), {"time_ms": 10}, capture="2d").image
    gained = probe.run(device(scene), {"time_ms": 5, "gain_db": 20 * np.log10(2)},
                       capture="2d").image
    ratio = longer.astype(float).sum() / short.astype(float).sum()
    assert ratio == pytest.approx(2.0, rel=0.02)
    assert np.abs(gained.astype(int) - longer.astype(int)).max() <= 1
    curved = probe.run(device(scene), {"time_ms": 10, "projector": False, "gamma": 2.0},
                       capture="2d").image
    assert curved.mean() > 1.5 * dark.mean()
    red = probe.run(device(scene), {"time_ms": 5, "balance": [2.0, 1.0, 1.0]},
                    capture="2d").image
    # BGR: the red channel is the last.
    assert red[..., 2].astype(float).sum() == pytest.approx(2 * short[..., 2].astype(float).sum(),
                                                            rel=0.02)
    np.testing.assert_array_equal(red[..., :2], short[..., :2])


def test_colour_is_reflectance_per_channel(probe):
    scene = [plane(460, color=[1.0, 0.0, 0.5], albedo=0.8)]
    img = probe.run(device(scene), {"time_ms": 10}, capture="2d").image
    b, g, r = (img[..., k].astype(float).mean() for k in range(3))
    assert g == 0 and r > 0 and b > 0


def test_3d_capture_can_leave_its_image_to_the_2d_capture(probe):
    c = probe.run(device([plane()]), {"image": False})
    assert c.image.shape == (H, W, 3) and not c.image.any()
    assert probe.run(device([plane()])).image.any()


# --- optics ----------------------------------------------------------------------------------

@pytest.mark.parametrize("model, near, far, resolution", [
    ("X1", 300, 600, {"width": 320, "height": 256}),
    ("X2", 500, 1500, [{"width": 480, "height": 300}, {"width": 480, "height": 300}]),
])
def test_the_projector_lights_the_whole_view_across_the_working_range(probe, model, near, far,
                                                                       resolution):
    for z in (near, far):
        dev = {"model": model, "serial": "OPT", "near_mm": near, "far_mm": far,
               "resolution": resolution,
               "scene": {"noise": False, "objects": [plane(z, albedo=0.3)]}}
        c = probe.run(dev, {"light_contrast_threshold": 0})
        if model == "X1":
            assert c.valid.all(), (model, z)
            continue
        # Two cameras: valid where the right camera sees the plane too, in every row one run of
        # pixels (the projector lights all of it, so no hole inside the overlap).
        assert c.valid.mean() > 0.3, (model, z)
        for row in c.valid:
            run = np.flatnonzero(row)
            assert run.size and run[-1] - run[0] + 1 == run.size, (model, z)


def test_optics_are_float_exact_and_plausible(probe):
    c = probe.run(device([plane()]))
    s = c.summary
    K, dist = c.camera()
    assert K[0, 0] == K[1, 1] and abs(K[0, 2] - (W - 1) / 2) > 0.5
    assert 35 < np.degrees(2 * np.arctan(W / 2 / K[0, 0])) < 45
    assert np.count_nonzero(dist[:4]) == 4
    # The 16 reported floats are the transform itself: a point on the camera's axis at the
    # middle distance lies on the projector's axis.
    T = np.array(s["ref_to_projector"]).reshape(4, 4)
    q = T @ [0, 0, (NEAR + FAR) / 2, 1]
    assert abs(q[0] / q[2]) < 1e-3 and abs(q[1]) < 1e-9
    origin = -np.linalg.solve(T[:3, :3], T[:3, 3])
    np.testing.assert_allclose(origin, s["projector_origin"], atol=1e-9)
    assert s["baseline_mm"] == 90 and origin[0] == pytest.approx(90, abs=1e-3)
