"""The scene and placement keys of a device's configuration: "scene" (with its "seed", "noise",
"ambient" and "objects"), "pose", "drift",
"scale_error" and "time_scale", accepted through qobemu_configure or refused with code -9 and a
message naming the device, the object and the field."""

import re

import numpy as np
import pytest

import PyQOB
import qob_emulator
from PyQOB import SystemListDeviceTypeEnum as Filter
from qob_dataset import rotations
from support.cameras import capture, open_x1

BAD_FORMAT = -9
DEFAULT_SERIALS = ["QX1A23040017", "QX2B23110342"]

EVERY_OBJECT = [
    {"type": "plane", "point": [0, 0, 500], "normal": [0, -0.2, -1], "albedo": 0.5},
    {"type": "sphere", "center": [0, 0, 400], "radius": 20, "color": [1, 0.5, 0]},
    {"type": "box", "center": [50, 0, 450], "size": [10, 20, 30], "rotation": [0, 0.5, 0],
     "albedo": 1, "color": [0, 0, 1]},
    {"type": "box", "center": [-50, 0, 450], "size": [10, 20, 30]},
    {"type": "cylinder", "center": [0, 50, 450], "axis": [1, 0, 0], "radius": 5, "length": 40,
     "albedo": 0},
]


def with_scene(scene=None, serial="SCENE-1", **fields):
    device = {"model": "X1", "serial": serial}
    if scene is not None:
        device["scene"] = scene
    device.update(fields)
    return device


def serials():
    assert PyQOB.SystemInit()
    result, devices = PyQOB.SystemListDevices(Filter.All)
    assert result == 0
    return [d.GetDeviceInfo()[1].sn for d in devices]


@pytest.mark.parametrize("device", [
    with_scene(),
    with_scene({}),
    with_scene({"seed": 18446744073709551615, "noise": False, "objects": EVERY_OBJECT}),
    with_scene({"objects": []}),
    with_scene({"ambient": 0, "objects": EVERY_OBJECT}),
    with_scene({"ambient": 100, "noise": False}),
    with_scene({"objects": [{"type": "sphere", "center": [0, 0, 1], "radius": 1}] * 1000}),
    with_scene(pose={"rotation": [0.1, -0.2, 0.3], "translation": [1, 2, 3]},
               drift={"translation": [0, 0, 0.01]}, scale_error=-0.0002, time_scale=0),
    with_scene(pose={}, drift={"rotation": [0, 0, 1e-5]}, scale_error=0.49, time_scale=100),
])
def test_good_scenes_and_placements_are_accepted(device):
    qob_emulator.configure([device])
    assert serials() == [device["serial"]]


def test_devices_can_share_one_scene_from_two_places():
    scene = {"seed": 3, "objects": EVERY_OBJECT}
    qob_emulator.configure([with_scene(scene, "A"),
                            with_scene(scene, "B", pose={"translation": [100, 0, 0]})])
    assert serials() == ["A", "B"]


SCENE = "device 0: field 'scene': "


@pytest.mark.parametrize("device, reason", [
    (with_scene([]), SCENE + "must be an object {\"seed\": S, \"noise\": true, \"objects\": [...]}"),
    (with_scene({"objets": []}),
     SCENE + "field 'objets': unknown field (known: seed, noise, ambient, objects)"),
    (with_scene({"seed": -1}),
     SCENE + "field 'seed': -1 is outside 0 to 18446744073709551615"),
    (with_scene({"seed": 1.5}), SCENE + "field 'seed': must be an integer"),
    (with_scene({"noise": 1}), SCENE + "field 'noise': must be true or false"),
    (with_scene({"ambient": -0.5}), SCENE + "field 'ambient': -0.5 is outside 0 to 100"),
    (with_scene({"ambient": 100.5}), SCENE + "field 'ambient': 100.5 is outside 0 to 100"),
    (with_scene({"ambient": 1e300}), SCENE + "field 'ambient': 1e+300 is outside 0 to 100"),
    (with_scene({"ambient": "NaN"}), SCENE + "field 'ambient': must be a number"),
    (with_scene({"ambient": None}), SCENE + "field 'ambient': must be a number"),
    (with_scene({"ambient": True}), SCENE + "field 'ambient': must be a number"),
    (with_scene({"ambient": [2]}), SCENE + "field 'ambient': must be a number"),
    (with_scene({"objects": {}}), SCENE + "field 'objects': must be a list of objects"),
    (with_scene({"objects": [EVERY_OBJECT[1]] * 1001}),
     SCENE + "field 'objects': holds 1001 objects; at most 1000 are allowed"),
    (with_scene({"objects": [5]}), SCENE + "object 0: must be an object such as"),
    (with_scene({"objects": [{"center": [0, 0, 1]}]}), SCENE + "object 0: field 'type': is required"),
    (with_scene({"objects": [{"type": "cone"}]}),
     SCENE + "object 0: field 'type': \"cone\" is none of \"plane\", \"sphere\", \"box\", "
             "\"cylinder\", \"board\""),
    (with_scene({"objects": [EVERY_OBJECT[0], {"type": "board", "center": [0, 0, 1]}]}),
     SCENE + "object 1: field 'size': is required"),
    (with_scene({"objects": EVERY_OBJECT + [{"type": "sphere", "center": [0, 0, 1], "radius": 0}]}),
     SCENE + "object 5: field 'radius': must be above 0"),
    (with_scene({"objects": [{"type": "sphere", "center": [0, 0, 1]}]}),
     SCENE + "object 0: field 'radius': is required"),
    (with_scene({"objects": [{"type": "sphere", "center": [0, 0, 1], "radius": "1"}]}),
     SCENE + "object 0: field 'radius': must be a number"),
    (with_scene({"objects": [{"type": "sphere", "center": [0, 0, 1], "radius": 2e6}]}),
     SCENE + "object 0: field 'radius': must be at most 1000000"),
    (with_scene({"objects": [{"type": "sphere", "center": [0, 0], "radius": 1}]}),
     SCENE + "object 0: field 'center': must be a list of 3 numbers"),
    (with_scene({"objects": [{"type": "sphere", "center": [0, None, 1], "radius": 1}]}),
     SCENE + "object 0: field 'center': must be a list of 3 numbers"),
    (with_scene({"objects": [{"type": "sphere", "center": [0, 2e6, 1], "radius": 1}]}),
     SCENE + "object 0: field 'center': 2000000 is beyond 1000000 in magnitude"),
    (with_scene({"objects": [{"type": "sphere", "center": [0, 0, 1], "radius": 1, "size": 2}]}),
     SCENE + "object 0: field 'size': unknown field for a sphere (known: type, center, radius, "
             "albedo, color, material, name)"),
    (with_scene({"objects": [{"type": "plane", "point": [0, 0, 1], "normal": [0, 0, 0]}]}),
     SCENE + "object 0: field 'normal': must not be the zero vector"),
    (with_scene({"objects": [{"type": "plane", "point": [0, 0, 1], "normal": [0, 0, 1],
                              "albedo": 1.5}]}),
     SCENE + "object 0: field 'albedo': 1.5 is outside 0 to 1"),
    (with_scene({"objects": [{"type": "plane", "point": [0, 0, 1], "normal": [0, 0, 1],
                              "color": [1, 1]}]}),
     SCENE + "object 0: field 'color': must be a list of 3 numbers from 0 to 1"),
    (with_scene({"objects": [{"type": "plane", "point": [0, 0, 1], "normal": [0, 0, 1],
                              "color": [1, 1, -0.1]}]}),
     SCENE + "object 0: field 'color': must be a list of 3 numbers from 0 to 1"),
    (with_scene({"objects": [{"type": "box", "center": [0, 0, 1], "size": [1, 0, 1]}]}),
     SCENE + "object 0: field 'size': must be above 0"),
    (with_scene({"objects": [{"type": "box", "center": [0, 0, 1], "size": [1, 1, 1],
                              "rotation": [0, 0, 2000]}]}),
     SCENE + "object 0: field 'rotation': 2000 is beyond 1000 in magnitude"),
    (with_scene({"objects": [{"type": "cylinder", "center": [0, 0, 1], "axis": [0, 0, 0],
                              "radius": 1, "length": 1}]}),
     SCENE + "object 0: field 'axis': must not be the zero vector"),
    (with_scene({"objects": [{"type": "cylinder", "center": [0, 0, 1], "axis": [0, 0, 1],
                              "radius": 1, "length": -1}]}),
     SCENE + "object 0: field 'length': must be above 0"),
    (with_scene(pose=[0, 0, 0]), "device 0: field 'pose': must be {\"rotation\": [rx, ry, rz], "
                                 "\"translation\": [tx, ty, tz]}"),
    (with_scene(pose={"rotation": [0, 0]}), "device 0: field 'pose.rotation': must be a rotation "
                                            "vector [rx, ry, rz] or a 3 x 3 rotation matrix"),
    (with_scene(pose={"rotation": [[1, 0, 0], [0, 1, 0], [0, 0, -1]]}),
     "device 0: field 'pose.rotation': is no rotation: its rows must be orthonormal (to 1e-06) "
     "and its determinant +1"),
    (with_scene({"objects": [{"type": "box", "center": [0, 0, 1], "size": [1, 1, 1],
                              "rotation": [[1, 0, 0], [0, 1, 0.01], [0, 0, 1]]}]}),
     SCENE + "object 0: field 'rotation': is no rotation: its rows must be orthonormal"),
    (with_scene({"objects": [{"type": "box", "center": [0, 0, 1], "size": [1, 1, 1],
                              "rotation": [[1, 0, 0], [0, 1, 0], [0, 0]]}]}),
     SCENE + "object 0: field 'rotation': must be a rotation vector [rx, ry, rz] or a 3 x 3 "),
    (with_scene(drift={"scale": 1}),
     "device 0: field 'drift.scale': unknown field (known: rotation, translation)"),
    (with_scene(drift={"translation": [0, 0, 2e6]}),
     "device 0: field 'drift.translation': 2000000 is beyond 1000000 in magnitude"),
    (with_scene(scale_error=0.5), "device 0: field 'scale_error': 0.5 is not above -0.5 and below"),
    (with_scene(scale_error="0"), "device 0: field 'scale_error': must be a number"),
    (with_scene(time_scale=-1), "device 0: field 'time_scale': -1 is outside 0 to 100"),
])
def test_a_bad_scene_or_placement_is_refused_and_changes_nothing(device, reason):
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure([device])
    assert refused.value.code == BAD_FORMAT
    assert str(refused.value).startswith("qobemu_configure: " + reason)
    assert serials() == DEFAULT_SERIALS


@pytest.mark.parametrize("value", ["NaN", "Infinity", "-Infinity", "1e999"])
def test_an_ambient_light_json_cannot_hold_is_refused_as_malformed(value):
    """JSON has no NaN or infinity (Python's json module writes them all the same): such a value
    never reaches the scene, the document is refused whole."""
    text = '[{"model": "X1", "serial": "A", "scene": {"ambient": %s}}]' % value
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure(text)
    assert refused.value.code == BAD_FORMAT
    assert str(refused.value).startswith("qobemu_configure: malformed JSON: ")
    assert serials() == DEFAULT_SERIALS


def test_numpy_numbers_and_arrays_configure_as_python_ones():
    placed = {"type": "box", "center": np.array([0.0, 10.0, 400.0]),
              "size": np.float32(40) * np.ones(3), "rotation": (np.float64(0.1), 0, 0)}
    qob_emulator.configure([{"model": "X1", "serial": "A", "scene": {"objects": [placed]}}])


@pytest.mark.parametrize("config, where", [
    ([{"model": "X1", "serial": "A", "scene": {"objects": [
        {"type": "sphere", "center": [0, 0, np.float32("nan")], "radius": 3}]}}],
     "devices[0].scene.objects[0].center[2] is nan"),
    ({"devices": [{"model": "X1", "serial": "A", "near_mm": float("inf")}]},
     "devices[0].near_mm is inf"),
])
def test_a_number_json_cannot_hold_is_refused_where_it_stands(config, where):
    with pytest.raises(ValueError, match=re.escape(f"configure: {where}, and only finite")):
        qob_emulator.configure(config)


def test_a_refused_object_is_called_by_its_name_too():
    ball = {"type": "sphere", "center": [0, 0, 400], "radius": -1, "name": "ball \"7\""}
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure([{"model": "X1", "serial": "A", "scene": {"objects": [ball]}}])
    assert str(refused.value) == ("qobemu_configure: device 0: field 'scene': object 0 "
                                  "('ball \"7\"'): field 'radius': must be above 0")


def test_a_rotation_may_be_given_as_a_matrix_wherever_a_rotation_vector_is_taken():
    turn = [0.3, -0.2, 0.5]
    box = {"type": "box", "center": [10, 0, 420], "size": [60, 50, 40]}
    truths = []
    for rotation in (turn, rotations.about(turn, np.linalg.norm(turn)).tolist()):
        placed = dict(box, rotation=rotation)
        pose = {"rotation": rotation, "translation": [5, -3, 2]}
        wall = {"type": "plane", "point": [0, 0, 500], "normal": [0, 0, -1]}
        with open_x1({"noise": False, "objects": [wall, placed]}, pose=pose) as camera:
            capture(camera)
            truths.append(qob_emulator.ground_truth("QX1TEST0001").points)
    seen = np.isfinite(truths[0][..., 2])
    assert seen.mean() > 0.5
    np.testing.assert_array_equal(seen, np.isfinite(truths[1][..., 2]))
    assert np.nanmax(np.abs(truths[0] - truths[1])) < 1e-9


@pytest.mark.parametrize("model, fidelity", [("X1", "analytic"), ("X1", "patterns"),
                                             ("X2", "analytic")])
def test_the_default_scene_as_data_is_the_scene_a_device_sees_without_one(model, fidelity):
    small = {"X1": {"width": 320, "height": 256}, "X2": {"width": 320, "height": 200}}[model]
    device = {"model": model, "serial": "A", "resolution": small, "fidelity": fidelity,
              "protective_cover": False, "time_scale": 0}
    outputs = []
    for scene in (None, qob_emulator.default_scene(model, small)):
        configured = dict(device, scene=scene) if scene else device
        qob_emulator.configure([configured])
        assert PyQOB.SystemInit()
        kind = getattr(PyQOB, model)
        camera = kind.Create(PyQOB.SystemFindDevice("A"))
        assert camera.Open(), PyQOB.GetLastErrorMessage()
        options = getattr(PyQOB, f"{model}_CaptureOptions")()
        assert camera.Capture(options), PyQOB.GetLastErrorMessage()
        outputs.append(np.array(camera.GetPointMap()))
        kind.Destroy(camera)
        PyQOB.SystemShutdown()
    assert np.isfinite(outputs[0][..., 2]).mean() > 0.5
    np.testing.assert_array_equal(outputs[0], outputs[1])


def test_your_own_objects_join_the_default_scene():
    scene = qob_emulator.default_scene("X1")
    assert [o["type"] for o in scene["objects"]] == ["plane", "box", "sphere", "cylinder"]
    scene["objects"].append({"type": "sphere", "center": [-60, 40, 420], "radius": 20,
                             "name": "mine"})
    with open_x1(scene) as camera:
        capture(camera)
        truth = qob_emulator.ground_truth("QX1TEST0001")
    assert truth.names == ["", "", "", "", "mine"]
    assert (truth.object_index == 4).sum() > 100


@pytest.mark.parametrize("model, resolution, message", [
    ("X3", None, "qobemu_default_scene: no model 'X3' (models: X1, X2)"),
    ("X1", {"width": 0, "height": 256},
     "qobemu_default_scene: resolution.width: 0 is outside 1 to 16384"),
    ("X1", [640, 480], "qobemu_default_scene: resolution: must be {\"width\": W, \"height\": H}"),
])
def test_the_default_scene_of_no_model_is_refused(model, resolution, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        qob_emulator.default_scene(model, resolution)


def test_the_refusal_names_the_device_by_its_position():
    bad = with_scene({"objects": [{"type": "sphere", "center": [0, 0, 1], "radius": -2}]}, "B")
    with pytest.raises(qob_emulator.EmulatorError) as refused:
        qob_emulator.configure([with_scene(), bad])
    assert str(refused.value) == ("qobemu_configure: device 1: field 'scene': object 0: "
                                  "field 'radius': must be above 0")
