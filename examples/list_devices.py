"""List the devices the SDK finds and print what each one reports about itself.

Run against the emulator with its default devices:

    python examples/list_devices.py

or with devices of your own (see examples/devices.json):

    QOB_EMULATOR_CONFIG=examples/devices.json python examples/list_devices.py
"""

import sys

import PyQOB


def fail(what):
    print(f"{what} failed: {PyQOB.GetLastErrorMessage()} (code {PyQOB.GetLastError()})")
    return 1


def main():
    if not PyQOB.SystemInit():
        return fail("SystemInit")
    try:
        result, devices = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
        if result != 0:
            return fail("SystemListDevices")
        print(f"{len(devices)} device(s) found")
        for index, device in enumerate(devices):
            ok, info = device.GetDeviceInfo()
            if not ok:
                return fail(f"GetDeviceInfo of device {index}")
            model = "X2" if info.support_x2 else "X1"
            print(f"\n[{index}] {info.name} ({model}, serial {info.sn})")
            print(f"    factory date      {info.factroydate}")
            port_type = info.type.name.removeprefix("PortType_")
            print(f"    port              {info.port} ({port_type})")
            print(f"    working distance  {info.workingdist_near_mm} to "
                  f"{info.workingdist_far_mm} mm")
            print(f"    capture modes     {capture_modes(info.support_capture_mode)}")
            print(f"    protective cover  {'yes' if info.support_protective_cover else 'no'}")
        return 0
    finally:
        PyQOB.SystemShutdown()


def capture_modes(bits):
    """Names of the CaptureMode bits set in a DeviceInfo's support_capture_mode."""
    names = [name[len("CaptureMode_"):] for name, mode in PyQOB.CaptureMode.__members__.items()
             if int(bits) & int(mode)]
    return ", ".join(names) or "none"


if __name__ == "__main__":
    sys.exit(main())
