"""The module frame: the interpreter version check, the registration order, the module object."""

import glob
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import PyQOB
from support import sanitizer

MISMATCH = ("Python version mismatch: module was compiled for Python 3.10, but the interpreter "
            "version is incompatible: {}.")

# The registration order, one name per item; overloads share their name.
ORDER = [
    "GetVersion", "GetLastError", "GetLastErrorMessage", "Size", "ROI", "ROIRange",
    "CameraID", "PortType", "CameraTempSelector", "ProjectorColor", "BalanceSelector",
    "NetworkType", "NetworkDevice", "X1CustomTransformCoordinate", "X2CustomTransformCoordinate",
    "DeviceInfo", "Device", "SystemListDeviceTypeEnum", "PointMapUnitEnum",
    "SystemListDeviceTypeToString", "SystemListDevices", "ImageTypeEnum", "ProtectiveCoverStatus",
    "ImageTypeToString", "ImageTypeGetPixelSize", "ImageCreate", "ImageDestroy", "Image",
    "DepthMap", "ConfidenceMap", "CorrespondMap", "PointMapTypeEnum", "PointMapTypeToString",
    "PointMapCreate", "PointMapDestroy", "PointMap", "NormalData", "SystemInit",
    "SystemIsInited", "SystemShutdown", "SystemFindDevice", "X1_CaptureOptions",
    "X1_CustomTransformOptions", "SmoothnessLevel", "CaptureMode", "X1", "X2_CaptureOptions",
    "X2_CustomTransformOptions", "X2", "Compensator_FixedMarkers",
    "GetExternalCameraExtrinsicMatrix", "GetExternalCameraPointMap", "CodedCircleMarkerType",
    "CodedCircleMarker", "DetectCodedCircleMarker", "DetectCodedCircleMarker",
    "GetTwoCameraTransformByCodedCircleMarker", "TransformPointCloud", "TestAccuracy",
    "TestAccuracy",
]

ENUMERATIONS = [
    "CameraID", "PortType", "CameraTempSelector", "ProjectorColor", "BalanceSelector",
    "NetworkType", "NetworkDevice", "X1CustomTransformCoordinate", "X2CustomTransformCoordinate",
    "SystemListDeviceTypeEnum", "PointMapUnitEnum", "ImageTypeEnum", "ProtectiveCoverStatus",
    "PointMapTypeEnum", "SmoothnessLevel", "CaptureMode",
]


def module_file():
    return PyQOB.__file__


def untagged_copy(folder):
    """The built module as an untagged PyQOB.so beside its libQOB.so.1."""
    here = os.path.dirname(module_file())
    shutil.copy(module_file(), os.path.join(folder, "PyQOB.so"))
    shutil.copy(os.path.join(here, "libQOB.so.1"), folder)
    return str(folder)


IMPORT_PROBE = textwrap.dedent("""
    import os, sys
    # The interpreter binds every symbol at load time by default; a 3.10 build refers to
    # functions other versions lack, which would fail the load before the entry point runs.
    sys.setdlopenflags(os.RTLD_LAZY)
    sys.path.insert(0, sys.argv[1])
    try:
        import PyQOB
    except ImportError as e:
        print("ImportError:" + str(e))
        print("in sys.modules:", "PyQOB" in sys.modules)
        print("version:" + sys.version)
    else:
        print("imported")
""")


def other_interpreters():
    root = subprocess.run(["pyenv", "root"], capture_output=True, text=True,
                          env=sanitizer.tool_env()).stdout.strip() \
        if shutil.which("pyenv") else os.path.expanduser("~/.pyenv")
    found = []
    for exe in sorted(glob.glob(os.path.join(root, "versions", "3.*", "bin", "python3"))):
        version = os.path.basename(os.path.dirname(os.path.dirname(exe)))
        if not version.startswith("3.10."):
            found.append(pytest.param(exe, id=version))
    return found


@pytest.mark.parametrize("interpreter", other_interpreters() or
                         [pytest.param(None, marks=pytest.mark.skip("no other CPython 3.x"))])
def test_other_interpreters_refuse_the_module(tmp_path, interpreter):
    folder = untagged_copy(tmp_path)
    out = subprocess.run([interpreter, "-c", IMPORT_PROBE, folder], capture_output=True,
                         text=True, timeout=120).stdout
    assert out.startswith("ImportError:"), out
    message, rest = out[len("ImportError:"):].split("\nin sys.modules: ", 1)
    in_modules, version = rest.split("\nversion:", 1)
    assert message == MISMATCH.format(version.rstrip("\n"))
    assert in_modules == "False"


@pytest.fixture(scope="module")
def fake_version_library(tmp_path_factory):
    """A preloadable library whose Py_GetVersion answers the text in FAKE_PY_VERSION."""
    if shutil.which("cc") is None:
        pytest.skip("no C compiler")
    folder = tmp_path_factory.mktemp("fakeversion")
    source = folder / "fakeversion.c"
    source.write_text(textwrap.dedent("""
        #include <stdlib.h>
        const char* Py_GetVersion(void) { return getenv("FAKE_PY_VERSION"); }
    """))
    library = folder / "fakeversion.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library), str(source)], check=True,
                   env=sanitizer.tool_env())
    return str(library)


@pytest.mark.parametrize("version, accepted", [
    ("3.10.12 (main, Jan 1 2026, 00:00:00) [GCC 12.2.0]", True),
    ("3.10 custom build", True),
    ("3.10+", True),
    ("3.10", True),
    ("3.100.1", False),
    ("3.1.0", False),
    ("3.11.2", False),
    ("3.9.18", False),
    ("2.7.18", False),
])
def test_version_texts(fake_version_library, tmp_path, version, accepted):
    folder = untagged_copy(tmp_path)
    env = dict(os.environ, LD_PRELOAD=sanitizer.preload(fake_version_library),
               FAKE_PY_VERSION=version)
    out = subprocess.run([sys.executable, "-c", IMPORT_PROBE, folder], capture_output=True,
                         text=True, env=env, timeout=120).stdout
    if accepted:
        assert out.strip() == "imported"
    else:
        assert out.startswith("ImportError:" + MISMATCH.format(version) + "\n"), out
        assert "in sys.modules: False" in out


def test_only_the_entry_point_is_exported():
    out = subprocess.run(["nm", "-D", "--defined-only", module_file()], capture_output=True,
                         text=True, check=True, env=sanitizer.tool_env()).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == ["PyInit_PyQOB"]


def test_sdk_exports_its_interface_and_control_api_only():
    library = os.path.join(os.path.dirname(module_file()), "libQOB.so.1")
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library], capture_output=True,
                         text=True, check=True, env=sanitizer.tool_env()).stdout
    names = [line.split(" ", 2)[2] for line in out.splitlines() if line.strip()]
    assert names and all(n.startswith(("QOB::", "qobemu_")) for n in names), names
    assert {"qobemu_reset", "qobemu_configure", "qobemu_journal", "qobemu_journal_clear",
            "qobemu_inject", "QOB::GetVersion()"} <= set(names)


def test_module_finds_its_sdk_beside_itself():
    out = subprocess.run(["readelf", "-d", module_file()], capture_output=True, text=True,
                         check=True, env=sanitizer.tool_env()).stdout
    assert "Shared library: [libQOB.so.1]" in out
    assert "Library rpath: [$ORIGIN]" in out
    assert "RUNPATH" not in out


def test_module_object():
    assert PyQOB.__name__ == "PyQOB"
    assert PyQOB.__doc__ is None


def test_registration_order():
    """Items appear in the module's namespace in the order they were registered."""
    names = list(vars(PyQOB))
    registered = [name for i, name in enumerate(ORDER)
                  if name in names and name not in ORDER[:i]]
    assert registered == sorted(registered, key=names.index)
    for name in ["GetVersion", "GetLastError", "GetLastErrorMessage", "Size", "ROI",
                 "ROIRange"] + ENUMERATIONS:
        assert name in names
    # Every item is there now, up to the tools at the end.
    assert set(ORDER) <= set(names)


@pytest.mark.parametrize("enumeration", ENUMERATIONS)
def test_exported_members_follow_their_enumeration(enumeration):
    cls = getattr(PyQOB, enumeration)
    names = list(vars(PyQOB))
    earlier = {m for e in ENUMERATIONS[:ENUMERATIONS.index(enumeration)]
               for m in getattr(PyQOB, e).__members__}
    for member in cls.__members__:
        if enumeration == "ProtectiveCoverStatus":
            assert not hasattr(PyQOB, member)
        elif member in earlier:
            # The later export replaced the attribute (which keeps its first place).
            assert type(getattr(PyQOB, member)) is cls
        else:
            assert names.index(member) > names.index(enumeration)


@pytest.mark.parametrize("attribute, enumeration, value", [
    ("None", "PointMapTypeEnum", 0),
    ("CoordinateSelect_Disabled", "X2CustomTransformCoordinate", 0),
    ("CoordinateSelect_CaliBoard", "X2CustomTransformCoordinate", 3),
    ("CoordinateSelect_Camera", "X1CustomTransformCoordinate", 1),
    ("CoordinateSelect_CameraLeft", "X2CustomTransformCoordinate", 1),
    ("Mono8", "ImageTypeEnum", 1),
    ("Millimeter", "PointMapUnitEnum", 1),
    ("All", "SystemListDeviceTypeEnum", 3),
])
def test_module_attributes_of_shared_member_names(attribute, enumeration, value):
    member = getattr(PyQOB, attribute)
    assert type(member) is getattr(PyQOB, enumeration)
    assert member.value == value


def test_protective_cover_members_are_not_exported():
    assert not hasattr(PyQOB, "ProtectiveCoverStatus_Open")
    assert PyQOB.ProtectiveCoverStatus.ProtectiveCoverStatus_Open.value == 3


def _methods_of_self_alone():
    """Every method of a handle class that takes nothing but its object."""
    found = []
    for cls in (PyQOB.Device, PyQOB.Image, PyQOB.DepthMap, PyQOB.ConfidenceMap,
                PyQOB.CorrespondMap, PyQOB.PointMap, PyQOB.X1, PyQOB.X2):
        for name, member in vars(cls).items():
            doc = getattr(member, "__doc__", None) or ""
            if not name.startswith("__") and doc.startswith(f"{name}(self: PyQOB.{cls.__name__})"):
                found.append(pytest.param(cls, name, id=f"{cls.__name__}.{name}"))
    return found


@pytest.mark.parametrize("cls, name", _methods_of_self_alone())
def test_a_method_called_on_none_raises_type_error_and_calls_nothing(emulator, cls, name):
    emulator.clear_journal()
    with pytest.raises(TypeError):
        getattr(cls, name)(None)
    assert emulator.journal() == []
