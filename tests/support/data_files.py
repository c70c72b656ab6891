"""Helpers for the image and map tests: readers of the files the SDK writes, failed saves."""

import os
import struct
import zlib

import numpy as np

import PyQOB


def check_failed_save(folder, save, name, reason, suffix):
    """save(path) fails for folder/name with reason in the last error and leaves folder as it
    was. folder holds a sub-folder "folder<suffix>" and a file "file<suffix>" to fail on."""
    (folder / ("folder" + suffix)).mkdir()
    (folder / ("file" + suffix)).write_bytes(b"kept")
    before = sorted(os.listdir(folder))
    assert not save(str(folder / name))
    assert reason in PyQOB.GetLastErrorMessage()
    assert sorted(os.listdir(folder)) == before
    assert (folder / ("file" + suffix)).read_bytes() == b"kept"


def _png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        yield kind, data[pos + 8 : pos + 8 + length]
        pos += 12 + length


def _unfilter(raw, height, row_bytes, pixel_bytes):
    rows = []
    prior = bytearray(row_bytes)
    pos = 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1 : pos + 1 + row_bytes])
        pos += 1 + row_bytes
        for i in range(row_bytes):
            a = line[i - pixel_bytes] if i >= pixel_bytes else 0
            b = prior[i]
            c = prior[i - pixel_bytes] if i >= pixel_bytes else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prior = line
    return b"".join(rows)


def read_png(path):
    """The samples of a non-interlaced grey, grey+alpha, RGB or RGBA PNG of 8 or 16 bits."""
    data = open(path, "rb").read()
    idat = b""
    for kind, body in _png_chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
    channels = {0: 1, 4: 2, 2: 3, 6: 4}[colour]
    sample = depth // 8
    raw = _unfilter(zlib.decompress(idat), height, width * channels * sample, channels * sample)
    dtype = ">u2" if depth == 16 else "u1"
    return np.frombuffer(raw, dtype).reshape(height, width, channels).squeeze(axis=2 if channels == 1 else ())


def write_png(path, pixels):
    """Writes uint8 pixels (H, W) grey, (H, W, 2) grey+alpha, (H, W, 3) RGB or (H, W, 4) RGBA."""
    pixels = np.ascontiguousarray(pixels, np.uint8)
    height, width = pixels.shape[:2]
    channels = 1 if pixels.ndim == 2 else pixels.shape[2]
    colour = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    raw = b"".join(b"\x00" + pixels[y].tobytes() for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
    open(path, "wb").write(data + chunk(b"IEND", b""))


_PLY_TYPES = {"double": "<f8", "float": "<f4", "uchar": "u1", "int": "<i4"}


def read_ply(path):
    """(header lines, structured vertex array) of a PLY file with one vertex element."""
    data = open(path, "rb").read()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode("ascii").splitlines()
    count = next(int(line.split()[2]) for line in header if line.startswith("element vertex"))
    fields = [(line.split()[2], _PLY_TYPES[line.split()[1]]) for line in header if line.startswith("property")]
    if "format ascii 1.0" in header:
        rows = data[end:].decode("ascii").split("\n")[:count]
        values = [tuple(float(v) for v in row.split()) for row in rows]
        return header, np.array(values, dtype=[(name, kind) for name, kind in fields])
    return header, np.frombuffer(data, np.dtype(fields), count, end)
