"""System life cycle and discovery: SystemInit, SystemListDevices, SystemFindDevice and friends."""

import ctypes
import json

import pytest

import PyQOB
import qob_emulator
from PyQOB import SystemListDeviceTypeEnum as Filter
from support import sanitizer
from support.threads import releases_gil, run_concurrently

X1_SERIAL = "QX1A23040017"
X2_SERIAL = "QX2B23110342"

NOT_INITIALISED = -3
INVALID_ARGUMENT = -1
INVALID_HANDLE = -2
NOT_FOUND = -4
IO_ERROR = -8
BAD_FORMAT = -9


@pytest.fixture
def system():
    assert PyQOB.SystemInit()
    qob_emulator.clear_journal()


def serials(devices):
    return [d.GetDeviceInfo()[1].sn if d.IsValid() else None for d in devices]


def x1_devices(count):
    return [{"model": "X1", "serial": f"SN{i:02d}"} for i in range(count)]


# --- life cycle -----------------------------------------------------------------------------


def test_before_init_everything_fails_with_a_clear_error():
    assert PyQOB.SystemIsInited() is False
    result, devices = PyQOB.SystemListDevices(Filter.All)
    assert (result, devices) == (NOT_INITIALISED, [])
    assert PyQOB.GetLastErrorMessage() == "SystemListDevices: the system is not initialised"
    device = PyQOB.SystemFindDevice(X1_SERIAL)
    assert PyQOB.GetLastError() == NOT_INITIALISED
    assert not device.IsValid()


def test_init_twice_keeps_devices_and_handles():
    assert PyQOB.SystemInit()
    _, devices = PyQOB.SystemListDevices(Filter.All)
    assert PyQOB.SystemInit()
    assert PyQOB.SystemIsInited()
    assert all(d.IsValid() for d in devices)
    assert serials(devices) == [X1_SERIAL, X2_SERIAL]


def test_shutdown_ends_every_handle(system):
    _, devices = PyQOB.SystemListDevices(Filter.All)
    PyQOB.SystemShutdown()
    assert not PyQOB.SystemIsInited()
    assert not any(d.IsValid() for d in devices)
    ok, _ = devices[0].GetDeviceInfo()
    assert not ok
    assert PyQOB.GetLastError() == NOT_INITIALISED
    assert PyQOB.GetLastErrorMessage() == "Device::GetDeviceInfo: the system is not initialised"
    # A new session hands out new handles; the old ones stay dead.
    assert PyQOB.SystemInit()
    assert not any(d.IsValid() for d in devices)
    _, fresh = PyQOB.SystemListDevices(Filter.All)
    assert all(d.IsValid() for d in fresh)


def test_shutdown_without_init_is_harmless():
    PyQOB.SystemShutdown()
    assert not PyQOB.SystemIsInited()
    assert qob_emulator.journal() == ["SystemShutdown()", "SystemIsInited()"]


def test_docstrings():
    assert "Initialize system." in PyQOB.SystemInit.__doc__
    assert "System Is Inited?" in PyQOB.SystemIsInited.__doc__
    assert "Shut down the system." in PyQOB.SystemShutdown.__doc__
    assert "Find the device with serial number." in PyQOB.SystemFindDevice.__doc__


# --- listing --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "filter_, value, expected",
    [(Filter.All, 3, [X1_SERIAL, X2_SERIAL]), (Filter.USB, 1, [X1_SERIAL]),
     (Filter.GigE, 2, [X2_SERIAL])],
)
def test_list_honours_the_filter(system, filter_, value, expected):
    result, devices = PyQOB.SystemListDevices(filter_)
    assert result == 0
    assert serials(devices) == expected
    assert qob_emulator.journal()[0] == f"SystemListDevices(ptr, 16, ptr, {value})"


def test_list_refuses_a_filter_value_without_member(system):
    result, devices = PyQOB.SystemListDevices(Filter(0))
    assert (result, devices) == (INVALID_ARGUMENT, [])
    assert PyQOB.GetLastErrorMessage() == "SystemListDevices: unknown device type filter 0"


def test_list_refuses_a_plain_integer():
    with pytest.raises(TypeError):
        PyQOB.SystemListDevices(3)
    assert qob_emulator.journal() == []


def test_list_without_devices_is_empty(system):
    qob_emulator.configure([])
    assert PyQOB.SystemListDevices(Filter.All) == (0, [])


def test_twenty_devices_give_sixteen_handles_and_four_all_zero(system):
    qob_emulator.configure(x1_devices(20))
    result, devices = PyQOB.SystemListDevices(Filter.All)
    assert result == 0
    assert len(devices) == 20
    assert serials(devices) == [f"SN{i:02d}" for i in range(16)] + [None] * 4


@pytest.mark.parametrize("count", [0, 3, 20])
def test_injected_count_sets_the_length_of_the_list(system, count):
    qob_emulator.configure(x1_devices(5))
    qob_emulator.inject("SystemListDevices", f"count={count}")
    result, devices = PyQOB.SystemListDevices(Filter.All)
    assert result == 0
    assert len(devices) == count
    # The SDK wrote its five handles; the rest of the 16 stayed all-zero, and past 16 the
    # module pads with all-zero handles.
    expected = [f"SN{i:02d}" for i in range(5)] + [None] * 15
    assert serials(devices) == expected[:count]


@pytest.mark.parametrize("count, error", [
    (2**62, ValueError),
    pytest.param(2**59, MemoryError, marks=pytest.mark.skipif(
        sanitizer.ACTIVE, reason="AddressSanitizer ends the process where new would throw bad_alloc")),
])
def test_a_count_too_large_to_hold_raises(system, count, error):
    qob_emulator.inject("SystemListDevices", f"count={count}")
    with pytest.raises(error):
        PyQOB.SystemListDevices(Filter.All)
    assert qob_emulator.journal() == ["SystemListDevices(ptr, 16, ptr, 3)"]


def test_untouched_output_gives_an_empty_list(system):
    qob_emulator.inject("SystemListDevices", "untouched result=0")
    assert PyQOB.SystemListDevices(Filter.All) == (0, [])


def sdk_function(name, restype, *argtypes):
    function = getattr(qob_emulator._lib, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


class Handle(ctypes.Structure):
    _fields_ = [("w0", ctypes.c_uint32), ("w1", ctypes.c_uint32)]


@pytest.mark.parametrize("capacity", [0, 1])
def test_the_sdk_never_writes_past_the_capacity(system, capacity):
    # Called directly: the module always gives 16, so only a C caller can give less.
    list_devices = sdk_function(
        "_ZN3QOB17SystemListDevicesEPNS_6DeviceEmPmNS_20SystemListDeviceType4EnumE",
        ctypes.c_int, ctypes.POINTER(Handle), ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.c_uint32)
    buffer = (Handle * 3)(*[Handle(0xAAAA, 0xBBBB)] * 3)
    count = ctypes.c_ulong(0)
    assert list_devices(buffer, capacity, ctypes.byref(count), 3) == 0
    assert count.value == 2
    assert [(h.w0, h.w1) != (0xAAAA, 0xBBBB) for h in buffer] == [True] * capacity + [False] * (
        3 - capacity)


def test_listing_again_hands_out_the_same_handles(system):
    _, first = PyQOB.SystemListDevices(Filter.All)
    _, second = PyQOB.SystemListDevices(Filter.All)
    PyQOB.Device.Destroy(second[0])
    # Destroying the second listing's handle ended the first listing's too: the same handle.
    assert not first[0].IsValid()
    assert first[1].IsValid()


# --- finding --------------------------------------------------------------------------------


def test_find_by_serial_positionally_and_by_keyword(system):
    by_position = PyQOB.SystemFindDevice(X2_SERIAL)
    by_keyword = PyQOB.SystemFindDevice(serialNumber=X2_SERIAL)
    assert serials([by_position, by_keyword]) == [X2_SERIAL, X2_SERIAL]
    assert qob_emulator.journal()[:2] == [f'SystemFindDevice("{X2_SERIAL}")'] * 2


def test_find_gives_the_handle_listing_gives(system):
    found = PyQOB.SystemFindDevice(X1_SERIAL)
    _, listed = PyQOB.SystemListDevices(Filter.USB)
    PyQOB.Device.Destroy(listed[0])
    assert not found.IsValid()


@pytest.mark.parametrize(
    "serial, journal, code, message",
    [
        (None, "SystemFindDevice(null)", INVALID_ARGUMENT,
         "SystemFindDevice: no serial number given"),
        ("nope", 'SystemFindDevice("nope")', NOT_FOUND,
         "SystemFindDevice: no device with serial number 'nope'"),
        ("QX1a23040017", 'SystemFindDevice("QX1a23040017")', NOT_FOUND,
         "SystemFindDevice: no device with serial number 'QX1a23040017'"),
    ],
)
def test_find_without_a_match_gives_an_invalid_handle(system, serial, journal, code, message):
    device = PyQOB.SystemFindDevice(serial)
    assert qob_emulator.journal() == [journal]
    assert not device.IsValid()
    # IsValid cleared the error; look again.
    PyQOB.SystemFindDevice(serial)
    assert (PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()) == (code, message)


def test_find_refuses_a_number():
    with pytest.raises(TypeError):
        PyQOB.SystemFindDevice(5)


# --- the filter's names ---------------------------------------------------------------------


@pytest.mark.parametrize("filter_, text", [(Filter.USB, "USB"), (Filter.GigE, "GigE"),
                                           (Filter.All, "All")])
def test_filter_names(filter_, text):
    assert PyQOB.SystemListDeviceTypeToString(filter_) == text


def test_filter_name_of_a_value_without_member_is_none():
    assert PyQOB.SystemListDeviceTypeToString(Filter(9)) is None
    assert qob_emulator.journal()[0] == "SystemListDeviceType::ToString(9)"


def test_filter_name_null_from_the_sdk_is_none():
    qob_emulator.inject("SystemListDeviceType::ToString", "result=null")
    assert PyQOB.SystemListDeviceTypeToString(Filter.GigE) is None


# --- the configuration file read by SystemInit ----------------------------------------------


def test_init_reads_the_configuration_file(tmp_path, monkeypatch):
    path = tmp_path / "devices.json"
    path.write_text(json.dumps([{"model": "X2", "serial": "FROM-FILE"}]))
    monkeypatch.setenv("QOB_EMULATOR_CONFIG", str(path))
    assert PyQOB.SystemInit()
    assert serials(PyQOB.SystemListDevices(Filter.All)[1]) == ["FROM-FILE"]


@pytest.mark.parametrize(
    "content, code, reason",
    [
        (None, IO_ERROR, "cannot be read (No such file or directory)"),
        ('[{"model": "X1", "serial": 7}]', BAD_FORMAT, "device 0: field 'serial': must be a text"),
        ("[{", BAD_FORMAT, "malformed JSON: "),
    ],
)
def test_a_bad_configuration_file_fails_init_and_changes_nothing(tmp_path, monkeypatch, content,
                                                                 code, reason):
    path = tmp_path / "devices.json"
    if content is not None:
        path.write_text(content)
    monkeypatch.setenv("QOB_EMULATOR_CONFIG", str(path))
    assert PyQOB.SystemInit() is False
    assert PyQOB.GetLastError() == code
    message = PyQOB.GetLastErrorMessage()
    assert message.startswith(f"SystemInit: configuration file '{path}': {reason}")
    assert not PyQOB.SystemIsInited()
    monkeypatch.delenv("QOB_EMULATOR_CONFIG")
    assert PyQOB.SystemInit()
    assert serials(PyQOB.SystemListDevices(Filter.All)[1]) == [X1_SERIAL, X2_SERIAL]


def test_the_file_is_not_read_again_while_initialised(tmp_path, monkeypatch, system):
    _, devices = PyQOB.SystemListDevices(Filter.All)
    monkeypatch.setenv("QOB_EMULATOR_CONFIG", str(tmp_path / "missing.json"))
    assert PyQOB.SystemInit()
    assert all(d.IsValid() for d in devices)


# --- the GIL and threads --------------------------------------------------------------------


@pytest.mark.parametrize(
    "operation, call",
    [
        ("SystemListDeviceType::ToString", lambda d: PyQOB.SystemListDeviceTypeToString(Filter.All)),
        ("SystemListDevices", lambda d: PyQOB.SystemListDevices(Filter.All)),
        ("SystemInit", lambda d: PyQOB.SystemInit()),
        ("SystemIsInited", lambda d: PyQOB.SystemIsInited()),
        ("SystemFindDevice", lambda d: PyQOB.SystemFindDevice(X1_SERIAL)),
        ("Device::Destroy", lambda d: PyQOB.Device.Destroy(d)),
        ("Device::IsValid", lambda d: d.IsValid()),
        ("Device::Print", lambda d: d.Print()),
        ("Device::GetDeviceInfo", lambda d: d.GetDeviceInfo()),
        ("Device::SetNetworkConfig", lambda d: d.SetNetworkConfig(
            PyQOB.NetworkDevice_LeftCamera, PyQOB.NetworkType_DHCP, None, None, None)),
        ("Device::GetNetworkConfig", lambda d: d.GetNetworkConfig(PyQOB.NetworkDevice_LeftCamera)),
        ("SystemShutdown", lambda d: PyQOB.SystemShutdown()),
    ],
)
def test_calls_release_the_gil(system, operation, call):
    device = PyQOB.SystemFindDevice(X1_SERIAL)
    assert releases_gil(operation, lambda: call(device))


def test_listing_finding_and_configuring_from_threads(system):
    def work(i):
        for _ in range(200):
            result, devices = PyQOB.SystemListDevices(Filter.All)
            assert result == 0
            PyQOB.SystemFindDevice(X1_SERIAL if i % 2 else "SN00")
            if i == 0:
                qob_emulator.configure(x1_devices(3))
                qob_emulator.configure(x1_devices(1))

    run_concurrently(work, 8)
