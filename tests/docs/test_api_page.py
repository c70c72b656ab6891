"""The API page names everything the module registers, in the order it registers it."""

import html
import re

import pytest

import PyQOB


@pytest.fixture(scope="module")
def page(site):
    return (site / "html" / "api.html").read_text()


def registered():
    return [(name, item) for name, item in vars(PyQOB).items() if not name.startswith("__")]


def anchors(page):
    """The ids of the page's object descriptions, in page order."""
    return re.findall(r'<dt class="sig sig-object py" id="([^"]+)"', page)


def is_enum(item):
    return isinstance(item, type) and hasattr(item, "__members__")


def test_every_class_and_function_has_an_entry_in_registration_order(page):
    ids = anchors(page)
    expected = [f"PyQOB.{name}" for name, item in registered()
                if isinstance(item, type) or callable(item)]
    missing = [name for name in expected if name not in ids]
    assert not missing, f"not on the API page: {missing}"
    assert sorted(expected, key=ids.index) == expected


def test_every_method_and_property_has_an_entry(page):
    ids = set(anchors(page))
    missing = []
    for name, item in registered():
        if not isinstance(item, type) or is_enum(item):
            continue
        for member, value in vars(item).items():
            if member.startswith("_") and member != "__init__":
                continue
            if member == "__init__" and "wrapper_descriptor" in type(value).__name__:
                continue
            if f"PyQOB.{name}.{member}" not in ids:
                missing.append(f"{name}.{member}")
    assert not missing, f"not on the API page: {missing}"


def test_every_enumeration_value_and_exported_name_is_listed(page):
    text = html.unescape(re.sub(r"<[^>]+>", "", page))
    missing = []
    for name, item in registered():
        if is_enum(item):
            missing += [f"{name}.{member}" for member in item.__members__
                        if f"{name}.{member}" not in text]
        elif not isinstance(item, type) and not callable(item):
            # A value the module exports under its own name, e.g. PyQOB.CaptureMode_Fast.
            if f"PyQOB.{name}" not in text:
                missing.append(f"PyQOB.{name}")
    assert not missing, f"not on the API page: {missing}"


@pytest.mark.parametrize("name, signature", [
    ("SystemListDevices",
     "SystemListDevices(arg0: PyQOB.SystemListDeviceTypeEnum) -> Tuple[int, List[PyQOB.Device]]"),
    ("X1.Capture", "Capture(self: PyQOB.X1, arg0: PyQOB.X1_CaptureOptions) -> bool"),
    ("X1.Capture", "Capture(self: PyQOB.X1) -> bool"),
])
def test_signature_texts_are_the_modules_own(page, name, signature):
    # Every overload's signature is shown as the module writes it (arrows aside).
    text = re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]+>", "", page)))
    text = text.replace("\u2192", "->").replace("( ", "(").replace(" )", ")")
    assert signature.split("(")[0] in name
    assert signature in text
