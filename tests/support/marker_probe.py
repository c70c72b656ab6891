"""The marker probe (tests/native/marker_probe.cpp, built on the vision room): the emulator's
marker detector and code helpers behind a plain C interface, loaded with ctypes."""

import ctypes

import numpy as np

from support.marker_drawing import FAMILY

CAPACITY = 4096


class MarkerProbe:
    """ctypes front of tests/native/marker_probe.cpp."""

    def __init__(self, path):
        self.path = str(path)
        lib = ctypes.CDLL(self.path)
        lib.probe_detect.restype = ctypes.c_int
        lib.probe_detect.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_size_t,
            ctypes.c_int, ctypes.c_double, ctypes.c_double,
            ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
        ]
        lib.probe_valid_codes.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        lib.probe_is_valid_code.argtypes = [ctypes.c_int, ctypes.c_longlong]
        lib.probe_least_rotation.restype = ctypes.c_uint
        lib.probe_least_rotation.argtypes = [ctypes.c_uint, ctypes.c_int]
        lib.probe_bits_of.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        self.lib = lib

    def raw(self, address, width, height, channels, stride, family=FAMILY):
        """(count, xy, codes) or (-1, reason) for pixels at a raw address."""
        xy = np.zeros((CAPACITY, 2))
        codes = np.zeros(CAPACITY, np.int32)
        why = ctypes.create_string_buffer(256)
        count = self.lib.probe_detect(
            address, width, height, channels, stride, family[0], family[1], family[2],
            xy.ctypes.data, codes.ctypes.data, CAPACITY, why, len(why),
        )
        if count < 0:
            return count, why.value.decode()
        return count, xy[:count], codes[:count]

    def detect(self, image, family=FAMILY):
        """Detections (xy (n, 2), codes (n,)) in a (h, w) grey or (h, w, 3) BGR uint8 array, which
        may have padded rows."""
        assert image.dtype == np.uint8 and image.strides[-1] == 1
        channels = 1 if image.ndim == 2 else image.shape[2]
        if channels == 3:
            assert image.strides[1] == 3
        result = self.raw(image.ctypes.data, image.shape[1], image.shape[0], channels, image.strides[0], family)
        assert result[0] >= 0, result[1]
        return result[1], result[2]

    def valid_codes(self, n):
        count = self.lib.probe_valid_codes(n, None, 0)
        codes = np.zeros(max(count, 1), np.int32)
        self.lib.probe_valid_codes(n, codes.ctypes.data, count)
        return codes[:count]

    def is_valid_code(self, n, code):
        return bool(self.lib.probe_is_valid_code(n, code))

    def least_rotation(self, bits, n):
        return self.lib.probe_least_rotation(bits, n)

    def bits_of(self, code, n):
        out = np.zeros(32, np.uint8)
        count = self.lib.probe_bits_of(code, n, out.ctypes.data)
        return out[:count].astype(bool)
