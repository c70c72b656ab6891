"""The data set's spec: a JSON file checked against a schema, with every default filled in.

A range is [low, high] (low <= high) or one number for a fixed value; draws are uniform in it.

    {"seed": 0,
     "device": {"model": "X1", "resolution": {"width": 640, "height": 512},
                "capture_mode": "Normal", "fidelity": "analytic", "noise": true,
                "pose": {"distance_mm": [480, 560], "tilt_deg": [0, 10],
                         "azimuth_deg": [0, 360], "roll_deg": 0,
                         "offset_mm": [[-20, 20], [-20, 20]]}},
     "parts": [{"mesh": "bracket.stl", "units": "mm", "count": [4, 10],
                "albedo": [0.4, 0.8], "color": [[0.8, 1], [0.8, 1], [0.8, 1]],
                "material": {"type": "plastic", "roughness": [0.05, 0.3],
                             "specular": [0.02, 0.08]}}],
     "container": {"type": "box", "inside": [300, 230], "height": 100, "wall": 8,
                   "albedo": [0.3, 0.5]},
     "lighting": {"exposure_ms": [8, 14], "ambient": [0.5, 2]}}

Scene frame: millimetres, z up, the container's inside floor at z = 0 around the origin. The
device looks at a point of the floor (the origin moved by offset_mm) from distance_mm away, its
view tilt_deg from straight down towards azimuth_deg (from +x towards +y), turned roll_deg about
its view; with no tilt and no roll its image's x runs along +x.

A part's "material" is optional: {"type": "diffuse"}, {"type": "plastic", "roughness",
"specular"} or {"type": "metal", "roughness", "color"}, each number a range as above and "color"
per channel, what is left out the emulator's default. Without one a part is the emulator's
diffuse surface and draws nothing for it, so specs written before materials make the same sets.
"""

import copy
import json
import os

def _range(minimum=None, maximum=None):
    number = {"type": "number"}
    if minimum is not None:
        number["minimum"] = minimum
    if maximum is not None:
        number["maximum"] = maximum
    return {"oneOf": [number, {"type": "array", "items": number, "minItems": 2, "maxItems": 2}]}


def _object(properties, required=()):
    return {"type": "object", "properties": properties, "required": list(required),
            "additionalProperties": False}


MESH_UNITS = {"enum": ["mm", "m"]}
COLOR = {"type": "array", "items": _range(0, 1), "minItems": 3, "maxItems": 3}

# The emulator's materials, their ranges and its defaults for what a material leaves out: the
# checked spec holds every value, so a set says what its parts were drawn with even if those
# defaults change one day.
MATERIAL_FIELDS = {
    "diffuse": {},
    "plastic": {"roughness": _range(0.01, 1), "specular": _range(0, 0.25)},
    "metal": {"roughness": _range(0.01, 1), "color": COLOR},
}
MATERIAL_DEFAULTS = {
    "diffuse": {},
    "plastic": {"roughness": 0.1, "specular": 0.04},
    "metal": {"roughness": 0.1, "color": [0.56, 0.57, 0.58]},
}


def _material():
    # One if/then per type rather than a oneOf, so that a refusal names the field at fault
    # instead of saying that no alternative matched.
    def chosen(kind):
        return {"type": "object", "properties": {"type": {"const": kind}}, "required": ["type"]}

    return {"type": "object", "required": ["type"],
            "properties": {"type": {"enum": list(MATERIAL_FIELDS)}},
            "allOf": [{"if": chosen(kind), "then": _object(dict(type={"const": kind}, **fields))}
                      for kind, fields in MATERIAL_FIELDS.items()]}


SCHEMA = _object({
    "seed": {"type": "integer", "minimum": 0, "maximum": 2**63 - 1},
    "device": _object({
        "model": {"enum": ["X1", "X2"]},
        "resolution": _object({"width": {"type": "integer", "minimum": 1, "maximum": 16384},
                               "height": {"type": "integer", "minimum": 1, "maximum": 16384}},
                              ["width", "height"]),
        "capture_mode": {"enum": ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection",
                                  "SwingLineScan", "FixedLineScan"]},
        "fidelity": {"enum": ["analytic", "patterns"]},
        "noise": {"type": "boolean"},
        "pose": _object({
            "distance_mm": _range(1),
            "tilt_deg": _range(0, 80),
            "azimuth_deg": _range(),
            "roll_deg": _range(),
            "offset_mm": {"type": "array", "items": _range(), "minItems": 2, "maxItems": 2},
        }),
    }, ["model"]),
    "parts": {"type": "array", "minItems": 1, "maxItems": 64, "items": _object({
        "mesh": {"type": "string", "minLength": 1},
        "units": MESH_UNITS,
        "name": {"type": "string", "maxLength": 40},
        "count": {"oneOf": [{"type": "integer", "minimum": 0, "maximum": 200},
                            {"type": "array", "minItems": 2, "maxItems": 2,
                             "items": {"type": "integer", "minimum": 0, "maximum": 200}}]},
        "albedo": _range(0, 1),
        "color": COLOR,
        "material": _material(),
    }, ["mesh"])},
    "container": {"oneOf": [
        _object({"type": {"const": "box"},
                 "inside": {"type": "array", "items": {"type": "number", "exclusiveMinimum": 0},
                            "minItems": 2, "maxItems": 2},
                 "height": {"type": "number", "exclusiveMinimum": 0},
                 "wall": {"type": "number", "exclusiveMinimum": 0},
                 "albedo": _range(0, 1)}, ["type"]),
        _object({"type": {"const": "mesh"},
                 "mesh": {"type": "string", "minLength": 1},
                 "units": MESH_UNITS,
                 "drop_area": {"type": "array", "minItems": 2, "maxItems": 2,
                               "items": {"type": "number", "exclusiveMinimum": 0}},
                 "albedo": _range(0, 1)}, ["type", "mesh", "drop_area"]),
    ]},
    "lighting": _object({"exposure_ms": _range(1, 100), "ambient": _range(0, 100)}),
}, ["device", "parts"])

DEFAULTS = {
    "seed": 0,
    "device": {"resolution": None, "capture_mode": "Normal", "fidelity": "analytic",
               "noise": True,
               "pose": {"distance_mm": [480, 560], "tilt_deg": [0, 10], "azimuth_deg": [0, 360],
                        "roll_deg": 0, "offset_mm": [[-20, 20], [-20, 20]]}},
    "part": {"units": "mm", "count": [1, 10], "albedo": [0.4, 0.8],
             "color": [[0.8, 1], [0.8, 1], [0.8, 1]]},
    "container": {"type": "box", "inside": [300, 230], "height": 100, "wall": 8,
                  "albedo": [0.3, 0.5]},
    "container_mesh": {"units": "mm", "albedo": [0.3, 0.5]},
    "lighting": {"exposure_ms": [8, 14], "ambient": [0.5, 2]},
}


class SpecError(ValueError):
    """A spec that cannot make a data set; the message says where and why."""


def _where(path) -> str:
    return ".".join(str(p) for p in path) or "the spec"


def _validate(spec):
    try:
        import jsonschema
    except ImportError as missing:  # pragma: no cover - the extra's own library
        raise SpecError("checking a spec needs jsonschema: pip install 'PyQOB[dataset]'") \
            from missing
    validator = jsonschema.Draft202012Validator(SCHEMA)
    errors = sorted(validator.iter_errors(spec), key=lambda e: list(map(str, e.absolute_path)))
    if errors:
        error = errors[0]
        # For a oneOf, the alternative that got furthest says best what is wrong.
        best = jsonschema.exceptions.best_match([error]) if error.context else error
        raise SpecError(f"{_where(best.absolute_path)}: {best.message}")


def _merged(defaults, given):
    out = copy.deepcopy(defaults)
    for key, value in given.items():
        if isinstance(value, dict) and isinstance(out.get(key), dict):
            out[key] = _merged(out[key], value)
        else:
            out[key] = copy.deepcopy(value)
    return out


def _check_ranges(spec):
    device = spec["device"]
    places = [(("device", "pose", k), device["pose"][k])
              for k in ("distance_mm", "tilt_deg", "azimuth_deg", "roll_deg")]
    places += [(("device", "pose", "offset_mm", i), r)
               for i, r in enumerate(device["pose"]["offset_mm"])]
    for i, part in enumerate(spec["parts"]):
        places += [(("parts", i, "count"), part["count"]), (("parts", i, "albedo"), part["albedo"])]
        places += [(("parts", i, "color", c), r) for c, r in enumerate(part["color"])]
        material = part.get("material", {})
        places += [(("parts", i, "material", k), material[k]) for k in ("roughness", "specular")
                   if k in material]
        places += [(("parts", i, "material", "color", c), r)
                   for c, r in enumerate(material.get("color", []))]
    places.append((("container", "albedo"), spec["container"]["albedo"]))
    places += [(("lighting", k), spec["lighting"][k]) for k in ("exposure_ms", "ambient")]
    for path, value in places:
        if isinstance(value, list) and value[0] > value[1]:
            raise SpecError(f"{_where(path)}: the range {value} runs backwards (low > high)")


def _mesh_path(given, base, where):
    path = os.path.normpath(os.path.join(base, given))
    if not os.path.isfile(path):
        raise SpecError(f"{where}: mesh file '{given}' not found (looked for {path})")
    return path


def check_spec(spec, base_directory="."):
    """The spec with defaults filled in and mesh paths made absolute; SpecError if it is bad."""
    if not isinstance(spec, dict):
        raise SpecError("the spec must be a JSON object")
    _validate(spec)
    filled = {"seed": spec.get("seed", DEFAULTS["seed"]),
              "device": _merged(DEFAULTS["device"], spec["device"]),
              "lighting": _merged(DEFAULTS["lighting"], spec.get("lighting", {}))}
    filled["parts"] = [_merged(DEFAULTS["part"], part) for part in spec["parts"]]
    for part in filled["parts"]:
        if "material" in part:  # only then: a part without one stays as it always was
            kind = part["material"]["type"]
            part["material"] = _merged(dict(type=kind, **MATERIAL_DEFAULTS[kind]),
                                       part["material"])
    container = spec.get("container", {"type": "box"})
    filled["container"] = _merged(
        DEFAULTS["container"] if container["type"] == "box" else DEFAULTS["container_mesh"],
        container)
    _check_ranges(filled)
    if not any((p["count"][1] if isinstance(p["count"], list) else p["count"]) > 0
               for p in filled["parts"]):
        raise SpecError("parts: every part's count is 0, so no sample would hold a part")
    base = os.path.abspath(base_directory)
    for i, part in enumerate(filled["parts"]):
        part["mesh"] = _mesh_path(part["mesh"], base, f"parts.{i}.mesh")
        part.setdefault("name", os.path.splitext(os.path.basename(part["mesh"]))[0])
    if filled["container"]["type"] == "mesh":
        filled["container"]["mesh"] = _mesh_path(filled["container"]["mesh"], base,
                                                 "container.mesh")
    return filled


def load_spec(path):
    """Reads and checks the spec file at path (mesh files relative to its folder)."""
    try:
        with open(path, encoding="utf-8") as f:
            spec = json.load(f)
    except OSError as e:
        raise SpecError(f"cannot read the spec '{path}': {e.strerror}") from e
    except json.JSONDecodeError as e:
        raise SpecError(f"the spec '{path}' is not JSON: {e}") from e
    return check_spec(spec, os.path.dirname(os.path.abspath(path)))
