"""The native record that a bound object holds, read in place.

Some fields have no property (the custom transform matrix), so this is how a test sees exactly what
the SDK will be handed. pybind11 keeps the pointer to an instance's value right after the object
header; the records' layouts are fixed by the SDK.
"""

import ctypes

_VALUE_POINTER = ctypes.sizeof(ctypes.c_ssize_t) + ctypes.sizeof(ctypes.c_void_p)


def record_address(obj):
    return ctypes.c_void_p.from_address(id(obj) + _VALUE_POINTER).value


def record_field(obj, ctype, offset):
    """A copy of the field of C type ``ctype`` at byte ``offset`` of the record ``obj`` holds."""
    field = ctype.from_address(record_address(obj) + offset)
    return list(field) if isinstance(field, ctypes.Array) else field.value


def record_bytes(obj, size):
    """The first ``size`` bytes of the record ``obj`` holds."""
    return ctypes.string_at(record_address(obj), size)


def transform_matrix(options):
    """The 16 float64 entries of a custom transform record (they start at byte 8)."""
    return record_field(options, ctypes.c_double * 16, 8)
