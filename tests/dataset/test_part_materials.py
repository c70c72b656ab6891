"""Materials of a data set's parts: what a part's material may say, what each instance draws from
it, and what a sample hands to the emulator and records; a part without one changes nothing."""

import json
import os

import numpy as np
import pytest

from qob_dataset import bop, check, heap, layout, sample
from qob_dataset.__main__ import main
from qob_dataset.spec import SpecError, check_spec
from qob_dataset.worker import Worker

import specs

specs.skip_under_sanitizers()

STEEL = [0.56, 0.57, 0.58]
PLASTIC = {"type": "plastic", "roughness": [0.05, 0.4], "specular": [0.02, 0.1]}
METAL = {"type": "metal", "roughness": [0.2, 0.6], "color": [[0.8, 1], 0.5, [0.1, 0.3]]}


@pytest.fixture
def folder(tmp_path):
    specs.write_spec(str(tmp_path))  # the bracket the parts name
    return str(tmp_path)


def _spec(*materials, seed=5, noise=True):
    """specs.spec() with one part per material given (None: a part without one)."""
    parts = [{"mesh": "bracket.stl", "count": [2, 4], **({} if m is None else {"material": m})}
             for m in materials]
    return specs.spec(seed=seed, parts=parts, device=dict(specs.spec()["device"], noise=noise))


@pytest.mark.parametrize("given, checked", [
    ({"type": "diffuse"}, {"type": "diffuse"}),
    ({"type": "plastic"}, {"type": "plastic", "roughness": 0.1, "specular": 0.04}),
    ({"type": "metal"}, {"type": "metal", "roughness": 0.1, "color": STEEL}),
    ({"type": "metal", "color": [1, 0, [0, 1]]},
     {"type": "metal", "roughness": 0.1, "color": [1, 0, [0, 1]]}),
    ({"type": "plastic", "roughness": [0.01, 1], "specular": [0, 0.25]},
     {"type": "plastic", "roughness": [0.01, 1], "specular": [0, 0.25]}),
])
def test_a_material_is_checked_with_the_emulators_defaults_filled_in(folder, given, checked):
    spec = check_spec(_spec(None, given), folder)
    assert "material" not in spec["parts"][0]
    assert spec["parts"][1]["material"] == checked


@pytest.mark.parametrize("given, message", [
    ({"type": "metal", "roughness": 2},
     "parts.1.material.roughness: 2 is greater than the maximum of 1"),
    ({"type": "plastic", "roughness": [0.005, 0.5]},
     "parts.1.material.roughness.0: 0.005 is less than the minimum of 0.01"),
    ({"type": "plastic", "specular": 0.3},
     "parts.1.material.specular: 0.3 is greater than the maximum of 0.25"),
    ({"type": "plastic", "specular": [0.1, 0.05]},
     "parts.1.material.specular: the range [0.1, 0.05] runs backwards (low > high)"),
    ({"type": "metal", "color": [1.2, 0, 0]},
     "parts.1.material.color.0: 1.2 is greater than the maximum of 1"),
    ({"type": "metal", "color": [0, [0.9, 0.5], 0]},
     "parts.1.material.color.1: the range [0.9, 0.5] runs backwards (low > high)"),
    ({"type": "metal", "color": [0.5, 0.5]}, "parts.1.material.color: [0.5, 0.5] is too short"),
    ({"type": "plastic", "color": [1, 1, 1]},
     "parts.1.material: Additional properties are not allowed ('color' was unexpected)"),
    ({"type": "diffuse", "roughness": 0.2},
     "parts.1.material: Additional properties are not allowed ('roughness' was unexpected)"),
    ({"type": "glass"},
     "parts.1.material.type: 'glass' is not one of ['diffuse', 'plastic', 'metal']"),
    ({"roughness": 0.2}, "parts.1.material: 'type' is a required property"),
    ("metal", "parts.1.material: 'metal' is not of type 'object'"),
])
def test_a_bad_material_is_refused_saying_where(folder, given, message):
    with pytest.raises(SpecError) as refused:
        check_spec(_spec(None, given), folder)
    assert str(refused.value) == message


def test_a_refused_material_writes_nothing(folder, tmp_path, capsys):
    path = os.path.join(folder, "spec.json")
    with open(path, "w") as out:
        json.dump(_spec({"type": "metal", "roughness": 0}), out)
    out = str(tmp_path / "set")
    assert main(["generate", path, out, "--count", "2", "--no-progress"]) == 2
    assert "parts.0.material.roughness: 0 is less than the minimum of 0.01" in \
        capsys.readouterr().err
    assert not os.path.exists(out)


@pytest.fixture
def heap_left_out(monkeypatch):
    """sample.draw without the physics: every part kept as dropped. Returns the list that gets,
    per draw, the first number the heap would have drawn (which sums up every draw before)."""
    next_draws = []

    def settle(rng, kinds, part_list, container):
        next_draws.append(int(rng.integers(2**62)))
        return [(i, np.eye(3), np.zeros(3)) for i in range(len(kinds))]

    monkeypatch.setattr(heap, "settle", settle)
    return next_draws


def test_each_instance_draws_its_material_in_its_parts_ranges(folder, heap_left_out):
    spec = check_spec(_spec(PLASTIC, METAL, None), folder)
    drawn = [sample.draw(spec, index, None) for index in range(10)]
    by_kind = [[i.material for s in drawn for i in s.instances if i.kind == k] for k in range(3)]
    assert all(len(materials) >= 20 for materials in by_kind)
    for plastic in by_kind[0]:
        assert set(plastic) == {"type", "roughness", "specular"} and plastic["type"] == "plastic"
        assert 0.05 <= plastic["roughness"] <= 0.4 and 0.02 <= plastic["specular"] <= 0.1
    for metal in by_kind[1]:
        assert set(metal) == {"type", "roughness", "color"} and metal["type"] == "metal"
        red, green, blue = metal["color"]
        assert 0.2 <= metal["roughness"] <= 0.6 and 0.8 <= red <= 1 and 0.1 <= blue <= 0.3
        assert green == 0.5
    assert by_kind[2] == [None] * len(by_kind[2])
    # Drawn per instance, not once per part or per sample.
    assert len({m["roughness"] for m in by_kind[0]}) == len(by_kind[0])
    assert len({m["color"][0] for m in by_kind[1]}) == len(by_kind[1])
    # The same (seed, index) draws the same; another seed draws otherwise.
    assert [i.material for i in sample.draw(spec, 7, None).instances] == \
        [i.material for i in drawn[7].instances]
    other = check_spec(_spec(PLASTIC, METAL, None, seed=6), folder)
    assert [i.material for i in sample.draw(other, 7, None).instances] != \
        [i.material for i in drawn[7].instances]


# What a spec of two parts without materials drew before materials existed, per sample: the
# scene's noise seed and the heap's first draw. Fixed materials draw nothing either.
DRAWN_BEFORE = [(1423623578, 1251849569291150143), (215853072, 3171289971314282606),
                (719283303, 3719939095903258925)]


@pytest.mark.parametrize("materials", [
    (None, None),
    ({"type": "metal"}, {"type": "diffuse"}),
    (None, {"type": "plastic", "roughness": 0.3, "specular": 0.1}),
])
def test_parts_without_ranges_draw_as_before(folder, heap_left_out, materials):
    parts = [{"mesh": "bracket.stl", "count": [1, 3]},
             {"mesh": "bracket.stl", "count": [2, 4], "albedo": 0.5}]
    for part, material in zip(parts, materials):
        if material is not None:
            part["material"] = material
    spec = check_spec(specs.spec(parts=parts), folder)
    seeds = [sample.draw(spec, index, None).scene_seed for index in range(3)]
    assert list(zip(seeds, heap_left_out)) == DRAWN_BEFORE


def test_the_scene_objects_carry_the_drawn_materials(folder, heap_left_out):
    spec = check_spec(_spec(None, METAL), folder)
    drawn = sample.draw(spec, 3, None)
    config = sample.configuration(spec, drawn, ["a.ply", "b.ply"])
    instances = config["scene"]["objects"][-len(drawn.instances):]
    assert [o.get("material") for o in instances] == [i.material for i in drawn.instances]
    assert {i.kind for i in drawn.instances} == {0, 1}
    assert all(("material" in o) == o["name"].startswith("obj_000002-") for o in instances)
    assert all("material" not in o for o in config["scene"]["objects"][:-len(drawn.instances)])


def _made(folder, name, *materials, samples=1, noise=True):
    """A set of the spec with one part per material, its first samples made."""
    path = os.path.join(folder, name + ".json")
    with open(path, "w") as out:
        json.dump(_spec(*materials, noise=noise), out)
    out = os.path.join(folder, name)
    layout.prepare(path, out)
    worker = Worker(out)
    for index in range(samples):
        worker.make(index)
    return out


def _drawn_record(out, index):
    with open(os.path.join(layout.sample_dir(out, index), "scene_qob.json")) as f:
        return json.load(f)


def test_a_sample_records_what_its_instances_were_drawn_with(folder):
    # On the ideal device, where the read-back check wants every point on its model within a
    # micrometre: highlights and dark metal may leave holes, never points off the parts.
    out = _made(folder, "shiny", PLASTIC, METAL, samples=2, noise=False)
    with open(os.path.join(out, layout.SPEC_FILE)) as f:
        kept = json.load(f)["spec"]["parts"]
    assert [p["material"] for p in kept] == [PLASTIC, METAL]
    for index in range(2):
        record = _drawn_record(out, index)
        objects = record["emulator_configuration"]["scene"]["objects"]
        instances = record["instances"]
        assert [o["material"] for o in objects[-len(instances):]] == \
            [i["material"] for i in instances]
        assert [i["material"]["type"] for i in instances] == \
            [["plastic", "metal"][i["obj_id"] - 1] for i in instances]
    problems, _ = check.check(out)
    assert problems == [], problems


def test_a_diffuse_material_is_the_default_and_metal_changes_only_the_look(folder):
    """The same sample without a material, as diffuse and as a red metal: the same heap, the
    same files but the record for diffuse, another image where the metal parts are seen."""
    made = {"plain": _made(folder, "plain", None),
            "diffuse": _made(folder, "diffuse", {"type": "diffuse"}),
            "metal": _made(folder, "metal", {"type": "metal", "roughness": 0.3,
                                             "color": [0.9, 0.2, 0.1]})}
    assert "material" not in json.dumps(_drawn_record(made["plain"], 0))
    plain, diffuse, metal = (layout.sample_dir(made[k], 0) for k in ("plain", "diffuse", "metal"))
    files = {name: specs.files(f) for name, f in (("plain", plain), ("diffuse", diffuse),
                                                   ("metal", metal))}
    assert {k: v for k, v in files["plain"].items() if k != "scene_qob.json"} == \
        {k: v for k, v in files["diffuse"].items() if k != "scene_qob.json"}
    assert files["metal"]["scene_gt.json"] == files["plain"]["scene_gt.json"]
    seen = np.zeros((128, 160), bool)
    for name in files["plain"]:
        if name.startswith("mask_visib/"):
            seen |= bop.read_png(os.path.join(plain, name)) > 0
    assert seen.sum() > 100
    difference = np.abs(bop.read_png(os.path.join(metal, "rgb", "000000.png")).astype(int)
                        - bop.read_png(os.path.join(plain, "rgb", "000000.png")))
    assert difference.max(axis=2)[seen].mean() > 5 * max(difference.max(axis=2)[~seen].mean(), 1)
