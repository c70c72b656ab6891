"""What an X1 captures, against the ground truth of its scene: positions, pixels, shadows,
frames, placement in the scene, noise and its determinism."""

import numpy as np
import pytest

import PyQOB
from support.cameras import CameraModel, capture, open_cameras, open_x1, pixel_grid, x1_device

# The laws of a noise-free capture hold whichever way the capture is computed.
pytestmark = pytest.mark.usefixtures("each_fidelity")

PLANE_Z = 450.0
QUIET = {"noise": False}


def plane(z=PLANE_Z, normal=(0, 0, -1), **extra):
    return {"type": "plane", "point": [0, 0, z], "normal": list(normal), **extra}


def scene(*objects, noise=False, seed=0):
    return {"seed": seed, "noise": noise, "objects": list(objects)}


def valid_mask(points):
    return np.isfinite(points).all(axis=2)


def test_a_plane_lies_where_it_is_and_every_point_projects_to_its_own_pixel():
    with open_x1(scene(plane(normal=(0.25, -0.1, -1)))) as camera:
        points = capture(camera)
        model = CameraModel(camera)
        depth = np.array(camera.GetDepthMap())
        confidence = np.array(camera.GetConfidenceMap())
    valid = valid_mask(points)
    assert valid.mean() > 0.5
    normal = np.array([0.25, -0.1, -1]) / np.linalg.norm([0.25, -0.1, -1])
    distance = (points[valid] - [0, 0, PLANE_Z]) @ normal
    assert np.abs(distance).max() < 1e-3  # within 1 um
    pixels = model.project(points[valid])
    grid = pixel_grid(*points.shape[:2])[valid]
    assert np.abs(pixels - grid).max() < 1e-4
    np.testing.assert_array_equal(depth[valid], points[valid][:, 2])
    assert np.isnan(depth[~valid]).all()
    assert (confidence[~valid] == 0).all()
    assert ((confidence[valid] > 0) & (confidence[valid] <= 1)).all()


def test_a_sphere_and_a_box_are_imaged_on_their_surfaces():
    sphere = {"type": "sphere", "center": [-40, 0, 400], "radius": 30}
    box = {"type": "box", "center": [50, 10, 420], "size": [40, 30, 20], "rotation": [0, 0.4, 0.2]}
    with open_x1(scene(sphere, box, plane(520))) as camera:
        points = capture(camera)
    valid = valid_mask(points)
    radial = np.linalg.norm(points[valid] - sphere["center"], axis=1)
    on_sphere = np.abs(radial - 30) < 1e-3
    assert on_sphere.sum() > 200
    # The rest lies on the plane or on the box's faces, in the box's own frame.
    rest = points[valid][~on_sphere]
    on_plane = np.abs(rest[:, 2] - 520) < 1e-3
    angle = np.linalg.norm(box["rotation"])
    axis = np.array(box["rotation"]) / angle
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    rotation = np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k
    local = (rest[~on_plane] - box["center"]) @ rotation
    half = np.array(box["size"]) / 2
    on_face = (np.abs(np.abs(local) - half) < 1e-3).any(axis=1) & (np.abs(local) <= half + 1e-3).all(1)
    assert on_face.sum() > 100 and on_face.all()


def test_shadow_holes_sit_where_the_projectors_rays_are_blocked():
    centre, radius = np.array([0.0, 0.0, 380.0]), 25.0
    with open_x1(scene(plane(500))) as camera:
        background = capture(camera)
        projector = CameraModel(camera).projector_centre()
    with open_x1(scene({"type": "sphere", "center": centre.tolist(), "radius": radius},
                       plane(500))) as camera:
        points = capture(camera)

    lit = valid_mask(background)
    p = background[lit]  # where each pixel's ray meets the plane
    ray = p / np.linalg.norm(p, axis=1, keepdims=True)
    # Pixels whose ray passes well clear of the sphere see the plane.
    miss = np.linalg.norm(np.cross(ray, centre), axis=1) > radius + 1.0
    # Distance from the sphere's centre to the segment from the plane point to the projector.
    seg = projector - p
    s = np.clip(((centre - p) * seg).sum(1) / (seg * seg).sum(1), 0, 1)
    gap = np.linalg.norm(p + s[:, None] * seg - centre, axis=1)
    now_valid = valid_mask(points)[lit]
    shadowed = miss & (gap < radius - 1.0)
    clear = miss & (gap > radius + 1.0)
    assert shadowed.sum() > 100
    assert not now_valid[shadowed].any()
    assert now_valid[clear].all()
    np.testing.assert_array_equal(points[lit][clear], background[lit][clear])


def test_projector_frame_and_custom_transforms():
    with open_x1(scene(plane(normal=(0.1, 0.2, -1)))) as camera:
        model = CameraModel(camera)
        in_camera = capture(camera)
        in_projector = capture(camera, transform_to_camera=False)
        depth = np.array(camera.GetDepthMap())

        matrix = np.array([[0, -1, 0, 5], [1, 0, 0, -7], [0, 0, 1, 100], [0, 0, 0, 1]], float)
        custom = PyQOB.X1_CustomTransformOptions()
        custom.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_Camera
        custom.SetTransform(matrix)
        assert camera.SetCustomTransformation(custom)
        ok, back = camera.GetCustomTransformation()
        assert ok and back.coordinate_select == custom.coordinate_select
        transformed = capture(camera, transform_to_camera=False)

        custom.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_Disabled
        assert camera.SetCustomTransformation(custom)
        assert np.array_equal(capture(camera), in_camera, equal_nan=True)

    valid = valid_mask(in_camera)
    np.testing.assert_allclose(in_projector[valid], model.to_projector(in_camera[valid]),
                               atol=1e-6)
    # The depth map stays z in the camera frame whatever the output frame.
    np.testing.assert_array_equal(depth[valid], in_camera[valid][:, 2])
    expected = in_camera[valid] @ matrix[:3, :3].T + matrix[:3, 3]
    np.testing.assert_allclose(transformed[valid], expected, atol=1e-6)


def test_calibration_board_frame_needs_a_board():
    with open_x1(scene(plane())) as camera:
        custom = PyQOB.X1_CustomTransformOptions()
        custom.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
        refused = not camera.SetCustomTransformation(custom)
        if not refused:
            refused = not camera.Capture(PyQOB.X1_CaptureOptions())
        assert refused
        assert PyQOB.GetLastError() == -5


def test_pose_drift_and_scale_error_place_the_device_in_its_scene():
    pose = {"rotation": [0.0, 0.2, 0.0], "translation": [10.0, -5.0, -30.0]}
    drift = {"rotation": [0.0, 0.0, 0.0], "translation": [0.0, 0.0, 1.5]}
    device = x1_device(scene=scene(plane(480)), pose=pose, drift=drift, scale_error=0.002)
    rotation = np.array([[np.cos(0.2), 0, np.sin(0.2)], [0, 1, 0], [-np.sin(0.2), 0, np.cos(0.2)]])
    with open_cameras(device) as (camera,):
        for k in range(3):
            points = capture(camera)
            valid = valid_mask(points)
            reference = points[valid] / 1.002  # undo the scale error about the camera origin
            in_scene = reference @ rotation.T + [10.0, -5.0, -30.0] + k * np.array([0, 0, 1.5])
            assert valid.mean() > 0.3
            assert np.abs(in_scene[:, 2] - 480).max() < 1e-3, k


def test_normals_of_a_plane_are_its_normal_facing_the_camera():
    with open_x1(scene(plane(normal=(0.2, 0, -1)))) as camera:
        capture(camera, calc_normal=True)
        point_map = camera.GetPointMap()
        points = np.array(point_map)
        normals = np.array(point_map.GetNormalDataPtr())
    has_normal = valid_mask(normals)
    assert has_normal.mean() > 0.4
    assert not (has_normal & ~valid_mask(points)).any()
    expected = np.array([0.2, 0, -1]) / np.linalg.norm([0.2, 0, -1])
    np.testing.assert_allclose(normals[has_normal], np.broadcast_to(expected, (has_normal.sum(), 3)),
                               atol=1e-6)
    assert ((normals[has_normal] * points[has_normal]).sum(1) < 0).all()


def test_repeats_are_bit_identical_for_a_seed_and_consecutive_captures_differ():
    config = x1_device(scene=scene(plane(), {"type": "sphere", "center": [0, 0, 400], "radius": 20},
                                   noise=True, seed=7))

    def three_captures():
        with open_cameras(config) as (camera,):
            frames = []
            for _ in range(3):
                points = capture(camera)
                frames.append((points, np.array(camera.GetImage())))
            return frames

    first, second = three_captures(), three_captures()
    for (points_a, image_a), (points_b, image_b) in zip(first, second):
        assert np.array_equal(points_a, points_b, equal_nan=True)
        assert np.array_equal(image_a, image_b)
    assert not np.array_equal(first[0][0], first[1][0], equal_nan=True)


def plane_noise(z, albedo, **fields):
    """Standard deviation of z on a noisy fronto-parallel plane, centre of the image."""
    with open_x1(scene(plane(z, albedo=albedo), noise=True, seed=3)) as camera:
        points = capture(camera, use_auto_bilateral_filter=False, **fields)
    h, w = points.shape[:2]
    centre = points[h // 4: 3 * h // 4, w // 4: 3 * w // 4, 2]
    centre = centre[np.isfinite(centre)]
    assert centre.size > 1000
    return np.std(centre - z)


def test_depth_noise_grows_with_z_squared_and_falls_with_signal():
    near, far = 340.0, 560.0
    # Albedo grows with z squared, so the projector's signal is about the same at both distances.
    sigma_near = plane_noise(near, 0.3)
    sigma_far = plane_noise(far, 0.3 * (far / near) ** 2)
    ratio = (far / near) ** 2
    assert ratio ** 0.75 < sigma_far / sigma_near < ratio ** 1.25
    assert plane_noise(near, 0.9) < 0.8 * sigma_near


@pytest.mark.parametrize("roi", [(13, 7, 101, 55), (0, 0, 0, 40), (300, 250, 64, 64)])
def test_the_roi_keeps_exactly_its_pixels(roi):
    x, y, width, height = roi
    with open_x1(scene(plane())) as camera:
        whole = capture(camera)
        cropped = capture(camera, roi=PyQOB.ROI(*roi))
    keep = np.zeros(whole.shape[:2], bool)
    if width and height:
        keep[y:y + height, x:x + width] = True
    else:
        keep[:] = True
    assert np.array_equal(cropped[keep], whole[keep], equal_nan=True)
    assert np.isnan(cropped[~keep]).all()
