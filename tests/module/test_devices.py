"""Device and DeviceInfo: validity, Print, the information record and the network settings."""

import pytest

import PyQOB
import qob_emulator
from PyQOB import NetworkDevice, NetworkType

X1_SERIAL = "QX1A23040017"
X2_SERIAL = "QX2B23110342"

INVALID_ARGUMENT = -1
INVALID_HANDLE = -2
NOT_INITIALISED = -3
UNSUPPORTED = -5

LEFT = NetworkDevice.NetworkDevice_LeftCamera
STATIC = NetworkType.NetworkType_STATIC
DHCP = NetworkType.NetworkType_DHCP


def found(serial):
    assert PyQOB.SystemInit()
    device = PyQOB.SystemFindDevice(serial)
    qob_emulator.clear_journal()
    return device


@pytest.fixture
def x1():
    return found(X1_SERIAL)


@pytest.fixture
def x2():
    return found(X2_SERIAL)


def last_error():
    return PyQOB.GetLastError(), PyQOB.GetLastErrorMessage()


@pytest.mark.parametrize("cls", [PyQOB.Device, PyQOB.DeviceInfo])
def test_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


# --- DeviceInfo -----------------------------------------------------------------------------

DEFAULT_INFO = {
    X1_SERIAL: dict(
        name="QOB X1 bench", sn=X1_SERIAL, factroydate="2023-04-18", port="USB3-2.1",
        type=PyQOB.PortType_USB, cameraid=PyQOB.CameraID_0, boardmodel=101, support_x2=False,
        support_color=12, workingdist_near_mm=300, workingdist_far_mm=600, support_x1=True,
        support_capture_mode=31, support_protective_cover=False),
    X2_SERIAL: dict(
        name="QOB X2 cell", sn=X2_SERIAL, factroydate="2023-11-07", port="GigE-eth1",
        type=PyQOB.PortType_GIGE, cameraid=PyQOB.CameraID_Both, boardmodel=201,
        support_x2=True, support_color=15, workingdist_near_mm=500, workingdist_far_mm=1500,
        support_x1=False, support_capture_mode=127, support_protective_cover=True),
}

PROPERTY_TYPES = dict(
    name=str, sn=str, factroydate=str, port=str, type=PyQOB.PortType, cameraid=PyQOB.CameraID,
    boardmodel=int, support_x2=bool, support_color=PyQOB.ProjectorColor,
    workingdist_near_mm=int, workingdist_far_mm=int, support_x1=bool,
    support_capture_mode=PyQOB.CaptureMode, support_protective_cover=bool)


@pytest.mark.parametrize("serial", [X1_SERIAL, X2_SERIAL])
def test_default_devices_describe_themselves(serial):
    assert PyQOB.SystemInit()
    ok, info = PyQOB.SystemFindDevice(serial).GetDeviceInfo()
    assert ok is True
    for name, expected in DEFAULT_INFO[serial].items():
        value = getattr(info, name)
        assert value == expected, name
        assert type(value) is PROPERTY_TYPES[name], name


def test_the_record_starts_all_zero(x1):
    qob_emulator.inject("Device::GetDeviceInfo", "untouched result=true")
    ok, info = x1.GetDeviceInfo()
    assert ok is True
    assert (info.name, info.sn, info.factroydate, info.port) == ("", "", "", "")
    assert [getattr(info, p) for p in list(PROPERTY_TYPES)[4:]] == [0] * 10
    assert qob_emulator.journal() == ["Device::GetDeviceInfo(ptr)"]


def test_a_failed_call_still_gives_a_record(x1):
    PyQOB.Device.Destroy(x1)
    result = x1.GetDeviceInfo()
    assert isinstance(result, tuple) and len(result) == 2
    assert result[0] is False and result[1].sn == ""
    assert last_error() == (INVALID_HANDLE,
                            "Device::GetDeviceInfo: the handle names no live device")


def test_a_name_of_32_bytes_without_nul_stops_at_the_field(x1):
    qob_emulator.inject("Device::GetDeviceInfo", 'text="' + "N" * 40 + '"')
    _, info = x1.GetDeviceInfo()
    assert info.name == "N" * 32
    assert info.sn == X1_SERIAL


def test_invalid_utf8_fails_only_that_property(x1):
    qob_emulator.inject("Device::GetDeviceInfo", r'text="bad \xff name"')
    _, info = x1.GetDeviceInfo()
    with pytest.raises(UnicodeDecodeError):
        info.name
    assert info.sn == X1_SERIAL
    assert info.workingdist_far_mm == 600


def test_capture_modes_without_a_single_member():
    qob_emulator.configure([{"model": "X1", "serial": "A", "capture_modes": ["Fast", "Normal"]}])
    assert PyQOB.SystemInit()
    _, info = PyQOB.SystemFindDevice("A").GetDeviceInfo()
    mode = info.support_capture_mode
    assert isinstance(mode, PyQOB.CaptureMode)
    assert (mode.name, mode.value) == ("???", 3)


def test_enumeration_properties_keep_the_record_alive(x2):
    _, info = x2.GetDeviceInfo()
    port_type = info.type
    del info
    assert port_type == PyQOB.PortType_GIGE


def test_properties_are_read_only(x1):
    _, info = x1.GetDeviceInfo()
    for name in ("name", "type", "boardmodel", "support_x1"):
        with pytest.raises(AttributeError):
            setattr(info, name, getattr(info, name))


# --- validity, Destroy, Print ---------------------------------------------------------------


def test_destroy_ends_the_handle_and_a_new_listing_gives_a_fresh_one(x1):
    PyQOB.Device.Destroy(x1)
    assert qob_emulator.journal()[0].startswith("Device::Destroy(#")
    assert not x1.IsValid()
    assert not PyQOB.Device.IsValid(x1)
    _, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.USB)
    assert devices[0].IsValid()
    assert not x1.IsValid()


def test_destroy_twice_reports_an_invalid_handle(x1):
    PyQOB.Device.Destroy(x1)
    assert PyQOB.Device.Destroy(x1) is None
    assert last_error() == (INVALID_HANDLE, "Device::Destroy: the handle names no live device")


def test_destroy_refuses_a_non_device():
    with pytest.raises(TypeError):
        PyQOB.Device.Destroy(None)


def test_print_writes_a_summary(x2, capfd):
    x2.SetNetworkConfig(NetworkDevice.NetworkDevice_LightMachine, STATIC, "192.168.7.2",
                        "255.255.255.0", "192.168.7.1")
    assert x2.Print() is None
    out = capfd.readouterr().out
    assert out.startswith(f'Device "QOB X2 cell" (serial {X2_SERIAL})\n')
    for text in ("X2, 2 cameras (1920x1200, 1920x1200)", "2023-11-07", "GigE-eth1 (GigE)",
                 "500 to 1500 mm", "FixedLineScan", "protective cover      yes",
                 "projector network     static 192.168.7.2/24, gateway 192.168.7.1",
                 "right camera network  DHCP"):
        assert text in out


def test_print_of_a_dead_handle_prints_nothing(x1, capfd):
    PyQOB.Device.Destroy(x1)
    x1.Print()
    assert capfd.readouterr().out == ""
    assert last_error() == (INVALID_HANDLE, "Device::Print: the handle names no live device")


def test_device_methods_after_shutdown_fail(x1):
    PyQOB.SystemShutdown()
    assert x1.SetNetworkConfig(LEFT, DHCP, None, None, None) is False
    assert last_error() == (NOT_INITIALISED,
                            "Device::SetNetworkConfig: the system is not initialised")


# --- network settings -----------------------------------------------------------------------


def test_static_settings_come_back(x1):
    assert x1.SetNetworkConfig(LEFT, STATIC, "192.168.1.10", "255.255.255.0", "192.168.1.1")
    settings = x1.GetNetworkConfig(LEFT)
    assert settings == (STATIC, b"192.168.1.10", b"255.255.255.0", b"192.168.1.1", 24)
    assert type(settings[0]) is NetworkType
    assert qob_emulator.journal() == [
        'Device::SetNetworkConfig(1, 1, "192.168.1.10", "255.255.255.0", "192.168.1.1")',
        "Device::GetNetworkConfig(1, ptr, ptr, ptr, ptr, ptr)",
    ]


def test_dhcp_passes_three_null_texts(x1):
    x1.SetNetworkConfig(LEFT, STATIC, "10.1.2.3", "255.255.0.0", "0.0.0.0")
    assert x1.SetNetworkConfig(LEFT, DHCP, None, None, None) is True
    assert qob_emulator.journal()[1] == "Device::SetNetworkConfig(1, 0, null, null, null)"
    assert x1.GetNetworkConfig(LEFT) == (DHCP, b"", b"", b"", 0)


def test_interfaces_are_separate(x2):
    right = NetworkDevice.NetworkDevice_RightCamera
    assert x2.SetNetworkConfig(right, STATIC, "172.16.0.20", "255.255.0.0", "172.16.0.1")
    assert x2.GetNetworkConfig(LEFT) == (DHCP, b"", b"", b"", 0)
    assert x2.GetNetworkConfig(right)[1] == b"172.16.0.20"


@pytest.mark.parametrize(
    "which, type_, texts, code, reason",
    [
        (LEFT, STATIC, ("192.168.1.256", "255.255.255.0", "0.0.0.0"), INVALID_ARGUMENT,
         "left camera: address '192.168.1.256' is not a dotted IPv4 address"),
        (LEFT, STATIC, ("192.168.01.10", "255.255.255.0", "0.0.0.0"), INVALID_ARGUMENT,
         "left camera: address '192.168.01.10' is not a dotted IPv4 address"),
        (LEFT, STATIC, ("192.168.1.10", "255.0.255.0", "0.0.0.0"), INVALID_ARGUMENT,
         "left camera: mask '255.0.255.0' is not a network prefix"),
        (LEFT, STATIC, ("192.168.1.10", None, "192.168.1.1"), INVALID_ARGUMENT,
         "left camera: mask is missing (null)"),
        (LEFT, STATIC, ("192.168.1.10", "255.255.255.0", "192.168.2.1"), INVALID_ARGUMENT,
         "left camera: gateway '192.168.2.1' is outside the network of '192.168.1.10'"),
        (LEFT, STATIC, ("192.168.1.255", "255.255.255.0", "0.0.0.0"), INVALID_ARGUMENT,
         "left camera: address '192.168.1.255' is no host address of its network"),
        (LEFT, STATIC, ("192.168.1.10", "255.255.255.0", "192.168.1.10"), INVALID_ARGUMENT,
         "left camera: gateway '192.168.1.10' is no other host of that network"),
        (LEFT, DHCP, ("dhcp", None, None), INVALID_ARGUMENT,
         "left camera: address 'dhcp' is not a dotted IPv4 address"),
        (LEFT, NetworkType(7), (None, None, None), INVALID_ARGUMENT,
         "left camera: unknown network type 7"),
        (NetworkDevice.NetworkDevice_RightCamera, DHCP, (None, None, None), UNSUPPORTED,
         "an X1 device has no right camera"),
        (NetworkDevice(5), DHCP, (None, None, None), INVALID_ARGUMENT,
         "unknown network device 5"),
    ],
)
def test_refused_settings_change_nothing(x1, which, type_, texts, code, reason):
    good = (STATIC, b"192.168.1.10", b"255.255.255.0", b"192.168.1.1", 24)
    assert x1.SetNetworkConfig(LEFT, STATIC, "192.168.1.10", "255.255.255.0", "192.168.1.1")
    assert x1.SetNetworkConfig(which, type_, *texts) is False
    assert last_error() == (code, "Device::SetNetworkConfig: " + reason)
    assert x1.GetNetworkConfig(LEFT) == good


def test_an_address_used_by_another_interface_is_refused(x2):
    projector = NetworkDevice.NetworkDevice_LightMachine
    assert x2.SetNetworkConfig(projector, STATIC, "10.0.0.2", "255.255.255.0", "10.0.0.1")
    assert not x2.SetNetworkConfig(LEFT, STATIC, "10.0.0.2", "255.255.255.0", "10.0.0.1")
    assert last_error()[1] == ("Device::SetNetworkConfig: left camera: address '10.0.0.2' is "
                               "already used by the projector")


def test_the_right_camera_of_an_x1_has_no_settings(x1):
    right = NetworkDevice.NetworkDevice_RightCamera
    assert x1.GetNetworkConfig(right) == (DHCP, b"", b"", b"", 0)
    assert last_error() == (UNSUPPORTED,
                            "Device::GetNetworkConfig: an X1 device has no right camera")


@pytest.mark.parametrize("result, expected", [(0, True), (1, False), (-1, False)])
def test_set_result_is_true_only_for_zero(x1, result, expected):
    qob_emulator.inject("Device::SetNetworkConfig", f"result={result}")
    assert x1.SetNetworkConfig(LEFT, DHCP, None, None, None) is expected


def test_sixteen_bytes_without_nul_come_back_whole(x1):
    qob_emulator.inject("Device::GetNetworkConfig", 'text="' + "7" * 20 + '"')
    _, address, mask, gateway, _ = x1.GetNetworkConfig(LEFT)
    assert address == mask == gateway == b"7" * 16


def test_network_out_values_start_zero(x1):
    x1.SetNetworkConfig(LEFT, STATIC, "10.1.2.3", "255.255.0.0", "0.0.0.0")
    qob_emulator.inject("Device::GetNetworkConfig", "untouched")
    assert x1.GetNetworkConfig(LEFT) == (DHCP, b"", b"", b"", 0)


def test_bytes_are_not_decoded(x1):
    qob_emulator.inject("Device::GetNetworkConfig", r'text="\xff\xfe"')
    assert x1.GetNetworkConfig(LEFT)[1] == b"\xff\xfe"


@pytest.mark.parametrize(
    "call",
    [
        lambda d: d.SetNetworkConfig(1, DHCP, None, None, None),
        lambda d: d.SetNetworkConfig(PyQOB.PortType_USB, DHCP, None, None, None),
        lambda d: d.SetNetworkConfig(LEFT, 0, None, None, None),
        lambda d: d.SetNetworkConfig(LEFT, STATIC, 192, None, None),
        lambda d: d.GetNetworkConfig(1),
    ],
)
def test_plain_integers_are_refused_for_enumerations(x1, call):
    with pytest.raises(TypeError):
        call(x1)
    assert qob_emulator.journal() == []

