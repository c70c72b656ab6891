"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

A few small valid inputs of every format and kind, made by hand here or saved by the SDK itself
(run with the built module importable: `.venv/bin/python tests/fuzz/make_corpus.py`). Files named
`valid-*` must be accepted by their loader (the corpus replay checks it); files that once broke a
loader are kept beside them under names that say what they broke, and are never rewritten here.
"""

import json
import os
import struct
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

sys.path.insert(0, os.path.dirname(HERE))  # tests/, for the mesh writers of the support package
from support import meshes  # noqa: E402


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, (list, dict)):
        data = json.dumps(data, indent=1)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- PNG --------------------------------------------------------------------------------------


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, depth, colour, rows, interlace=0, palette=None, extra=b""):
    """rows: the filtered scanlines (each starting with its filter byte), already laid out."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
    if palette is not None:
        out += png_chunk(b"PLTE", palette)
    return out + extra + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b"")


def png_rows(width, height, bytes_per_pixel, filters=(0,)):
    rows = b""
    for y in range(height):
        line = bytes((7 * x + 13 * y + k) & 0xFF for x in range(width) for k in range(bytes_per_pixel))
        rows += bytes([filters[y % len(filters)]]) + line
    return rows


def adam7_rows(width, height):
    """An 8-bit grey interlaced image: the seven passes, each row unfiltered."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    rows = b""
    for x0, y0, dx, dy in passes:
        columns = len(range(x0, width, dx))
        for y in range(y0, height, dy):
            if columns:
                rows += b"\x00" + bytes((x * 9 + y * 5) & 0xFF for x in range(x0, width, dx))
    return rows


def images():
    t = "image_file"
    write(t, "valid-grey8.png", png(5, 3, 8, 0, png_rows(5, 3, 1, filters=(0, 1, 2))))
    write(t, "valid-grey16.png", png(3, 2, 16, 0, png_rows(3, 2, 2, filters=(3, 4))))
    write(t, "valid-grey1.png", png(9, 2, 1, 0, b"\x00\xa5\x80\x00\x5a\x00"))
    write(t, "valid-grey-alpha.png", png(2, 2, 8, 4, png_rows(2, 2, 2)))
    write(t, "valid-rgb.png", png(4, 3, 8, 2, png_rows(4, 3, 3, filters=(0, 1, 2, 3, 4))))
    write(t, "valid-rgba.png", png(2, 2, 8, 6, png_rows(2, 2, 4, filters=(4,))))
    palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 20, 20, 20])
    write(t, "valid-palette.png", png(4, 2, 2, 3, b"\x00\x1b\x00\xe4", palette=palette,
                                      extra=png_chunk(b"tRNS", b"\xff\x80")))
    write(t, "valid-interlaced.png", png(9, 9, 8, 0, adam7_rows(9, 9), interlace=1))

    write(t, "valid-rgb24.bmp", bmp(3, 2, 24))
    write(t, "valid-rgb24-top-down.bmp", bmp(3, 2, 24, top_down=True))
    write(t, "valid-grey8.bmp", bmp(5, 2, 8, palette=[(i, i, i) for i in range(0, 256, 64)]))
    write(t, "valid-colour8.bmp", bmp(5, 2, 8, palette=[(0, 0, 255), (0, 255, 0), (9, 9, 9)]))
    write(t, "valid-colour4.bmp", bmp(5, 2, 4, palette=[(0, 0, 255), (0, 255, 0), (9, 9, 9)]))
    write(t, "valid-mono1.bmp", bmp(10, 2, 1, palette=[(0, 0, 0), (255, 255, 255)]))
    write(t, "valid-rgb32.bmp", bmp(2, 2, 32))
    write(t, "valid-rgb565.bmp", bmp(3, 2, 16, masks=(0xF800, 0x07E0, 0x001F)))

    write(t, "valid-grey-baseline.jpg", jpeg(8, 8, [(1, 1, 1)]))
    write(t, "valid-colour-420.jpg", jpeg(16, 16, [(2, 2, 0), (1, 1, 0), (1, 1, 0)]))
    write(t, "valid-colour-restart.jpg", jpeg(32, 16, [(1, 1, 0), (1, 1, 0), (1, 1, 0)],
                                              restart=2))
    write(t, "valid-grey-progressive.jpg", jpeg(8, 8, [(1, 1, 1)], progressive=True))
    write(t, "refused-truncated-scan.jpg", jpeg(8, 8, [(1, 1, 1)], declared=(2048, 2048)))


# --- BMP --------------------------------------------------------------------------------------


def bmp(width, height, bits, palette=None, top_down=False, masks=None):
    palette = palette or []
    stride = (width * bits + 31) // 32 * 4
    pixels = b""
    for y in range(height):
        row = bytes((x * 37 + y * 11) & 0xFF for x in range((width * bits + 7) // 8))
        if bits <= 8 and palette:
            # Only indices that exist in the palette.
            per_byte = 8 // bits
            row = bytes(sum(((x * per_byte + k) % len(palette)) << (8 - bits * (k + 1))
                            for k in range(per_byte)) for x in range(len(row)))
        pixels += row + b"\x00" * (stride - len(row))
    compression = 3 if masks else 0
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    if masks:
        table = struct.pack("<III", *masks)
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits,
                       compression, len(pixels), 2835, 2835, len(palette), 0)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels


# --- JPEG -------------------------------------------------------------------------------------
# The smallest Huffman tables that code a flat image: one DC symbol (difference category 0) and
# one AC symbol (end of block), each a one-bit code "0". Every block is then two zero bits.


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def jpeg(width, height, components, progressive=False, restart=0, declared=None):
    """components: (horizontal, vertical, quantisation table) per component; declared: the
    (width, height) the frame claims instead, for a file whose data is cut short."""
    out = b"\xff\xd8" + segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xDB, b"\x00" + bytes([16] * 64)) + segment(0xDB, b"\x01" + bytes([17] * 64))
    claimed_width, claimed_height = declared or (width, height)
    frame = struct.pack(">BHHB", 8, claimed_height, claimed_width, len(components))
    for i, (h, v, q) in enumerate(components):
        frame += bytes([i + 1, (h << 4) | v, q])
    out += segment(0xC2 if progressive else 0xC0, frame)
    one_code = bytes([1] + [0] * 15)
    out += segment(0xC4, b"\x00" + one_code + b"\x00") + segment(0xC4, b"\x10" + one_code + b"\x00")
    if restart:
        out += segment(0xDD, struct.pack(">H", restart))
    scan = bytes([len(components)])
    for i in range(len(components)):
        scan += bytes([i + 1, 0x00])
    scan += b"\x00\x00\x00" if progressive else b"\x00\x3f\x00"
    out += segment(0xDA, scan)
    hmax = max(h for h, _, _ in components)
    vmax = max(v for _, v, _ in components)
    mcus = -(-width // (8 * hmax)) * -(-height // (8 * vmax))
    blocks_per_mcu = sum(h * v for h, v, _ in components)
    bits_per_block = 1 if progressive else 2
    data = b""
    interval = restart or mcus
    for first in range(0, mcus, interval):
        count = min(interval, mcus - first)
        bits = count * blocks_per_mcu * bits_per_block
        data += b"\x00" * (bits // 8) + (bytes([0xFF >> (bits % 8)]) if bits % 8 else b"")
        if first + interval < mcus:
            data += bytes([0xFF, 0xD0 + (first // interval) % 8])
    return out + data + b"\xff\xd9"


# --- PLY --------------------------------------------------------------------------------------


def ply_header(fmt, count, properties, extra=(), grid=None, later=()):
    lines = ["ply", f"format {fmt} 1.0", "comment unit millimeter", *extra]
    if grid:
        lines += [f"obj_info width {grid[0]}", f"obj_info height {grid[1]}"]
    lines.append(f"element vertex {count}")
    lines += [f"property {kind} {name}" for kind, name in properties]
    lines += list(later)
    lines.append("end_header")
    return ("\n".join(lines) + "\n").encode()


def point_maps():
    t = "point_map_file"
    xyz = [("double", "x"), ("double", "y"), ("double", "z")]
    normals = [("double", "nx"), ("double", "ny"), ("double", "nz")]
    points = [(0.5, -1.25, 300.0), (float("nan"),) * 3, (2.0, 3.0, 301.5), (-4.0, 1e-3, 299.0)]
    write(t, "valid-ascii.ply", ply_header("ascii", 4, xyz, grid=(2, 2)) +
          "".join(f"{x!r} {y!r} {z!r}\n" for x, y, z in points).encode())
    write(t, "valid-ascii-crlf-normals.ply",
          ply_header("ascii", 2, xyz + normals, grid=(1, 2)).replace(b"\n", b"\r\n") +
          b"1 2 3 0 0 -1\r\n4 5 6 0.6 0 -0.8\r\n")
    write(t, "valid-binary.ply", ply_header("binary_little_endian", 4, xyz, grid=(4, 1)) +
          b"".join(struct.pack("<ddd", *p) for p in points))
    mixed = [("float", "y"), ("uchar", "red"), ("double", "x"), ("short", "z"), ("int", "flags")]
    write(t, "valid-binary-mixed-types.ply",
          ply_header("binary_little_endian", 3, mixed, grid=(3, 1),
                     later=["element face 0", "property list uchar int vertex_indices"]) +
          b"".join(struct.pack("<fBdhi", 1.5 * i, 200, -2.0 * i, 300 + i, 7) for i in range(3)))
    write(t, "valid-ascii-no-grid-extra-element.ply",
          ply_header("ascii", 3, [("float", "x"), ("float", "y"), ("float", "z"),
                                  ("uchar", "red")], later=["element edge 1",
                                                            "property int vertex1"]) +
          b"0 0 100 1\n1 0 100 2\n0 1 100 3\n0\n")
    # Many properties over one vertex: once made the loader ask for 16384 vertices' worth of
    # memory (262 MB for this file of 67 kB).
    many = xyz + [("double", f"extra{i}") for i in range(1997)]
    write(t, "valid-binary-many-properties.ply",
          ply_header("binary_little_endian", 1, many) + struct.pack("<ddd", 1.0, 2.0, 300.0) +
          bytes(8 * 1997))
    write(t, "valid-binary-uint8-int16.ply",
          ply_header("binary_little_endian", 2, [("uint8", "x"), ("int16", "y"),
                                                 ("uint32", "z"), ("int8", "nx"), ("uint16", "ny"),
                                                 ("float64", "nz")]) +
          struct.pack("<BhIbHd", 1, -2, 300, -1, 0, 0.0) * 2)


# --- meshes -----------------------------------------------------------------------------------


def mesh_files():
    """Small meshes of every format and kind, and files each reader must refuse."""
    tetra, cube = meshes.TETRAHEDRON, meshes.CUBE
    cube_triangles = meshes.fan(cube[1])
    t = "mesh_stl"
    write(t, "valid-tetrahedron-binary.stl", meshes.stl_binary(*tetra))
    write(t, "valid-binary-header-starts-with-solid.stl",
          meshes.stl_binary(cube[0], cube_triangles, header=b"solid cube"))
    write(t, "valid-ascii-crlf-capitals.stl",
          meshes.stl_ascii(cube[0], cube_triangles, newline="\r\n", keyword=str.upper))
    write(t, "valid-ascii-two-solids.stl",
          meshes.stl_ascii(*tetra, name="a") + meshes.stl_ascii(*tetra, name="b"))
    write(t, "refused-truncated.stl", meshes.stl_binary(*tetra)[:-7])
    write(t, "refused-huge-count.stl", meshes.stl_binary(*tetra, count=0xFFFFFFFF))
    write(t, "refused-no-triangles.stl", meshes.stl_binary(*tetra, count=0)[:84])
    write(t, "refused-nan.stl", meshes.stl_binary(tetra[0] * [1, float("nan"), 1], tetra[1]))
    write(t, "refused-four-vertices.stl", meshes.stl_ascii(*tetra).replace(
        b"endloop", b"vertex 1 2 3\nendloop", 1))
    ascii = meshes.stl_ascii(*tetra)
    write(t, "refused-ends-inside-facet.stl", ascii[:ascii.index(b"endloop", 200)])

    t = "mesh_obj"
    write(t, "valid-tetrahedron.obj", meshes.obj(*tetra))
    write(t, "valid-cube-quads-texture-normals-comments.obj", meshes.obj(*cube, extras=True))
    write(t, "valid-negative-indices.obj", meshes.obj(*cube, relative=True))
    write(t, "valid-concave-polygon.obj", meshes.obj(
        [[0, 0, 0], [4, 0, 0], [4, 4, 0], [2, 1, 0], [0, 4, 0]], [(0, 1, 2, 3, 4)]))
    # tinyobjloader's parser overflows an int on this exponent (compiled to wrap, see
    # docs/reliability/sanitizers.md).
    write(t, "valid-ten-digit-exponent.obj",
          meshes.obj(*tetra).replace(b"v 0.0 0.0 0.0", b"v 0e2147483649 0.0 0.0"))
    write(t, "refused-index-past-end.obj", meshes.obj(*tetra) + b"f 1 2 5\n")
    write(t, "refused-quad-index-past-end.obj", meshes.obj(*tetra) + b"f 1 2 3 5\n")
    write(t, "refused-zero-index.obj", meshes.obj(*tetra) + b"f 0 1 2\n")
    write(t, "refused-nan.obj", meshes.obj(*tetra).replace(b"v 10.0", b"v nan"))
    write(t, "refused-no-faces.obj", meshes.obj(tetra[0], []))
    write(t, "refused-two-corners.obj", meshes.obj(*tetra) + b"f 1 2\n")

    t = "mesh_ply"
    pentagon = ([[0, 0, 0], [4, 0, 0], [5, 3, 0], [2, 5, 0], [-1, 3, 0]], [(0, 1, 2, 3, 4)])
    write(t, "valid-ascii-tetrahedron.ply", meshes.ply(*tetra))
    write(t, "valid-little-endian-cube-extras.ply",
          meshes.ply(*cube, "binary_little_endian", coordinate="double", extras=True))
    write(t, "valid-big-endian-cube-extras.ply",
          meshes.ply(*cube, "binary_big_endian", count_type="int", index_type="ushort",
                     index_name="vertex_index", extras=True))
    write(t, "valid-ascii-pentagon-extras.ply", meshes.ply(*pentagon, extras=True))
    write(t, "refused-truncated.ply", meshes.ply(*cube, "binary_little_endian")[:-3])
    write(t, "refused-index-past-end.ply", meshes.ply(tetra[0], [(0, 1, 4)]))
    write(t, "refused-beyond-float.ply",
          meshes.ply(tetra[0] * 1e300, tetra[1], "binary_big_endian", coordinate="double"))
    write(t, "refused-no-faces.ply", meshes.ply(tetra[0], []))
    write(t, "refused-huge-counts.ply",
          meshes.ply(*tetra).replace(b"face 4", b"face 4294967295"))


# --- device configuration -----------------------------------------------------------------------

CODES = [1, 3, 5, 7, 9, 11, 13, 15]


def device_configs():
    t = "device_config"
    plane = {"type": "plane", "point": [0, 0, 600], "normal": [0, 0.1, -1], "albedo": 0.7}
    sphere = {"type": "sphere", "center": [20, 0, 450], "radius": 30, "color": [1, 0.5, 0.2]}
    box = {"type": "box", "center": [-60, 10, 480], "size": [40, 30, 20],
           "rotation": [0.1, 0.2, 0.3]}
    cylinder = {"type": "cylinder", "center": [0, 40, 500], "axis": [1, 0, 0], "radius": 10,
                "length": 80, "albedo": 0.2}
    board = {"type": "board", "center": [5, -8, 450], "rotation": [0.2, -0.25, 0.1],
             "size": [220, 190],
             "markers": [{"code": c, "x": x, "y": y, "r0": 5}
                         for c, (x, y) in zip(CODES, [(x, y) for x in (-85, 85)
                                                      for y in (-60, -20, 20, 60)])],
             "grid": {"rows": 5, "cols": 5, "spacing": 18, "radius": 4}}
    small_board = {"type": "board", "center": [0, 0, 400], "size": [100, 100],
                   "marker_type": {"N": 8, "r1_to_r0_ratio": 2.0, "r2_to_r0_ratio": 3.0},
                   "markers": [{"code": 1, "x": 0, "y": 30, "r0": 2.5}]}
    write(t, "valid-minimal.json", [{"model": "X1", "serial": "A"}])
    write(t, "valid-empty-list.json", "[]")
    write(t, "valid-devices-object.json", {"devices": [{"model": "X2", "serial": "B"}]})
    write(t, "valid-every-device-field.json", [{
        "model": "X2", "serial": "QX2-FUZZ-1", "name": "cell 4", "factory_date": "2024-01-02",
        "port": "GigE-eth3", "port_type": "GigE", "board_model": 7,
        "colors": ["Red", "Green", "Blue", "White"],
        "capture_modes": ["Normal", "Fast", "Robust", "FixedLineScan"],
        "near_mm": 400, "far_mm": 1200, "protective_cover": True, "support_x1": False,
        "support_x2": True, "resolution": [{"width": 64, "height": 48}, {"width": 64, "height": 48}],
        "pose": {"rotation": [0.01, 0.02, 0.03], "translation": [1, 2, 3]},
        "drift": {"rotation": [0, 0, 0.001], "translation": [0.1, 0, 0]},
        "scale_error": 0.001, "time_scale": 0, "fidelity": "patterns"}])
    write(t, "valid-every-object.json", [{
        "model": "X1", "serial": "S1", "resolution": {"width": 40, "height": 32}, "time_scale": 0,
        "scene": {"seed": 9, "noise": False, "ambient": 0.5,
                  "objects": [plane, sphere, box, cylinder, board, small_board]}}])
    write(t, "valid-two-devices-one-scene.json", [
        {"model": "X1", "serial": "L", "scene": {"objects": [plane, box]}, "port_type": "USB"},
        {"model": "X1", "serial": "R", "scene": {"objects": [plane, box]},
         "pose": {"translation": [100, 0, 0]}}])
    write(t, "refused-unknown-field.json", [{"model": "X1", "serial": "A", "colour": 1}])
    write(t, "refused-bad-code.json", [{"model": "X1", "serial": "A", "scene": {"objects": [
        dict(small_board, markers=[{"code": 255, "x": 0, "y": 0, "r0": 2}])]}}])
    write(t, "refused-syntax.json", '[{"model": "X1", "serial": "A"')
    # A colour nested deeper than the stack: once quoted whole in the refusal, which recursed.
    depth = 100000
    write(t, "refused-crash-deeply-nested-colour.json",
          '[{"model": "X1", "serial": "A", "colors": [' + "[" * depth + "]" * depth + "]}]")


# --- settings files ---------------------------------------------------------------------------


def settings_files():
    """Saved by the SDK's own cameras, with and without capture options."""
    import numpy as np
    import PyQOB
    import qob_emulator

    t = "settings_file"
    qob_emulator.reset()
    qob_emulator.configure([
        {"model": "X1", "serial": "SET-X1", "resolution": {"width": 32, "height": 32}},
        {"model": "X2", "serial": "SET-X2", "resolution": {"width": 32, "height": 32}}])
    assert PyQOB.SystemInit()
    _, found = PyQOB.SystemListDevices(PyQOB.SystemListDeviceTypeEnum.All)
    x1, x2 = PyQOB.X1.Create(found[0]), PyQOB.X2.Create(found[1])
    with tempfile.TemporaryDirectory() as folder:
        def saved(camera, name):
            path = os.path.join(folder, name)
            assert camera.SaveSettingToFile(path), PyQOB.GetLastErrorMessage()
            with open(path, "rb") as f:
                write(t, name, f.read())

        saved(x1, "valid-x1-defaults.json")
        saved(x2, "valid-x2-defaults.json")

        opts = PyQOB.X1_CaptureOptions()
        opts.exposure_time_3d, opts.gain_2d, opts.calc_normal = 42, 0.5, True
        opts.roi = PyQOB.ROI(2, 2, 16, 16)
        opts.hdr_exposure_times = 2
        assert x1.SaveCaptureOptionParameters(opts), PyQOB.GetLastErrorMessage()
        transform = PyQOB.X1_CustomTransformOptions()
        transform.coordinate_select = PyQOB.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
        transform.SetTransform(np.eye(4))
        assert x1.SetCustomTransformation(transform), PyQOB.GetLastErrorMessage()
        assert x1.SetBandwidth(123.5)
        saved(x1, "valid-x1-options-transform.json")

        opts2 = PyQOB.X2_CaptureOptions()
        opts2.capture_mode = PyQOB.CaptureMode_Robust
        opts2.smoothness = PyQOB.SmoothnessLevel_Strong
        assert x2.SaveCaptureOptionParameters(opts2), PyQOB.GetLastErrorMessage()
        saved(x2, "valid-x2-options.json")
    qob_emulator.reset()

    with open(os.path.join(CORPUS, t, "valid-x1-defaults.json")) as f:
        doc = json.load(f)
    doc["capture_options"] = {"calc_normal": True}
    write(t, "refused-x1-partial-options.json", json.dumps(doc, indent=2))
    write(t, "refused-not-an-object.json", "[1, 2, 3]")


# --- injected answers -------------------------------------------------------------------------


def injected_answers():
    t = "injected_answer"
    answers = {
        "valid-result-true": "result=true",
        "valid-result-integer": "result=-7 times=3",
        "valid-result-null": "result=null",
        "valid-untouched-delay": "untouched delay_ms=0",
        "valid-error-message": 'error=-5 message="X1::Capture: \\"cable\\" \\x41\\n\\t\\0 gone"',
        "valid-text": 'text="QOB \\\\ \\xff\\x00 device" count=2',
        "valid-count-spaces": "  count=0   times=1000000  ",
        "refused-unknown-key": "colour=blue",
        "refused-unterminated": 'message="open',
        "refused-bad-escape": 'text="\\q"',
    }
    for name, text in answers.items():
        write(t, name, text)


# --- network addresses ------------------------------------------------------------------------


def network_addresses():
    t = "network_address"
    write(t, "valid-static.bin", b"192.168.7.2\x00255.255.255.0\x00192.168.7.1")
    write(t, "valid-point-to-point.bin", b"10.0.0.1\x00255.255.255.254\x000.0.0.0")
    write(t, "refused-leading-zero.bin", b"192.168.07.2\x00255.255.255.0\x00192.168.7.1")
    write(t, "refused-mask.bin", b"172.16.0.9\x00255.0.255.0\x00172.16.0.1")


# --- .npy files and recordings ------------------------------------------------------------------


def npy(descr, shape, data, fortran=False, version=1, header=None):
    """A .npy file as NumPy writes it (header padded with spaces and a newline to a multiple of
    64 bytes), or with the header text given as is."""
    if header is None:
        text = f"{{'descr': '{descr}', 'fortran_order': {fortran}, 'shape': {tuple(shape)!r}, }}"
        length_bytes = 2 if version == 1 else 4
        total = (6 + 2 + length_bytes + len(text) + 1 + 63) // 64 * 64
        header = text + " " * (total - 10 - (length_bytes - 2) - len(text) - 1) + "\n"
    if isinstance(header, str):
        header = header.encode("latin-1")
    length = struct.pack("<H" if version == 1 else "<I", len(header))
    return b"\x93NUMPY" + bytes([version, 0]) + length + header + data


def doubles(*values):
    return struct.pack(f"<{len(values)}d", *values)


def npy_files():
    t = "npy_file"
    nan, inf = float("nan"), float("inf")
    write(t, "valid-float64.npy", npy("<f8", (2, 3), doubles(300.5, nan, -0.0, inf, 5e-324, 1e300)))
    write(t, "valid-float32.npy", npy("<f4", (3, 2), struct.pack("<6f", 1.5, nan, 0, -2, 3e38, 7)))
    write(t, "valid-version2.npy", npy("<f8", (1, 2), doubles(1, 2), version=2))
    write(t, "valid-version3.npy", npy("<f4", (2, 1), struct.pack("<2f", 1, 2), version=3))
    write(t, "valid-header-variants.npy",
          npy(None, None, doubles(4, 5), header='{"shape":(1,2),\t"fortran_order" :False,'
                                                ' "descr":"<f8"}'))
    write(t, "valid-single-value.npy", npy("<f8", (1, 1), doubles(450.25)))
    write(t, "refused-big-endian.npy", npy(">f8", (1, 2), struct.pack(">2d", 1, 2)))
    write(t, "refused-int32.npy", npy("<i4", (1, 2), struct.pack("<2i", 1, 2)))
    write(t, "refused-fortran-order.npy", npy("<f8", (2, 1), doubles(1, 2), fortran=True))
    write(t, "refused-three-dimensions.npy", npy("<f8", (1, 2, 1), doubles(1, 2)))
    write(t, "refused-data-short.npy", npy("<f8", (2, 2), doubles(1, 2, 3)))
    write(t, "refused-header-past-end.npy", b"\x93NUMPY\x01\x00\xff\x00{'descr': '<f8'")
    write(t, "refused-version4.npy", npy("<f8", (1, 1), doubles(1), version=4))
    write(t, "refused-unknown-key.npy",
          npy(None, None, doubles(1), header="{'descr': '<f8', 'fortran_order': False, "
                                             "'shape': (1, 1), 'order': 'C'}"))


# A recording as a replay device reads it (tests/fuzz/replay_index.cpp makes the same kinds of
# files, with float64 .npy only): every frame of width x height pixels; frame-000 has a colour PNG,
# a binary PLY and a float64 .npy, frame-001 a grey PNG, an ASCII PLY and a float32 .npy.
RECORDING_SIZE = (3, 2)


def recording_frames(folder, width, height, frames=2):
    xyz = [("double", "x"), ("double", "y"), ("double", "z")]
    for k in range(frames):
        n = width * height
        points = [(i - 1.5, 0.25 * k, 300.0 + i) for i in range(n)]
        if n > 1:
            points[1] = (float("nan"),) * 3
        depth = [p[2] for p in points]
        colour = k % 2 == 0
        channels = 3 if colour else 1
        image = png(width, height, 8, 2 if colour else 0, png_rows(width, height, channels))
        if colour:
            ply = ply_header("binary_little_endian", n, xyz, grid=(width, height)) + b"".join(
                struct.pack("<ddd", *p) for p in points)
            depth_map = npy("<f8", (height, width), doubles(*depth))
        else:
            ply = ply_header("ascii", n, xyz, grid=(width, height)) + "".join(
                f"{x!r} {y!r} {z!r}\n" for x, y, z in points).encode()
            depth_map = npy("<f4", (height, width), struct.pack(f"<{n}f", *depth))
        for suffix, data in (("png", image), ("ply", ply), ("npy", depth_map)):
            with open(os.path.join(folder, f"frame-{k:03d}.{suffix}"), "wb") as f:
                f.write(data)


def frame_names(k):
    return {kind: f"frame-{k:03d}.{suffix}"
            for kind, suffix in (("image", "png"), ("point_map", "ply"), ("depth_map", "npy"))}


def recording_index(width, height, frames=(0,), **fields):
    """The index of a recording of the given frames, with fields added or replaced (None drops
    a field)."""
    index = {"format_version": 1, "model": "X1", "serial": "QX1-FUZZ-1",
             "resolution": {"width": width, "height": height},
             "camera_matrix": [4.0, 0.0, 1.5, 0.0, 4.0, 1.0, 0.0, 0.0, 1.0],
             "distortion": [-0.0625, 0.09375, 0.0001220703125, -6.103515625e-05, -0.015625],
             "extrinsic": [0.8, 0.0, 0.6, -88.25, 0.0, 1.0, 0.0, 0.0, -0.6, 0.0, 0.8, 17.65,
                           0, 0, 0, 1],
             "frames": [frame_names(k) for k in frames]}
    for key, value in fields.items():
        if value is None:
            index.pop(key)
        else:
            index[key] = value
    return index


def replay_indexes():
    t = "replay_index"
    w, h = RECORDING_SIZE
    write(t, "valid-recorded.json", recording_index(
        w, h, frames=(0, 1), sdk_version="QOB SDK emulator 1.0.0", point_map_unit="Millimeter",
        capture_options={"capture_mode": "CaptureMode_Normal", "transform_to_camera": True}))
    write(t, "valid-one-frame.json", recording_index(w, h, frames=(1,)))
    turn = [0.0, -1.0, 0.0, -80.5, 1.0, 0.0, 0.0, 2.0, 0.0, 0.0, 1.0, 3.25, 0, 0, 0, 1]
    write(t, "valid-frames-repeated-in-metres.json", recording_index(
        w, h, frames=(1, 0, 1), point_map_unit="Meter", extrinsic=turn))
    write(t, "refused-unknown-field.json", recording_index(w, h, colour=1))
    write(t, "refused-x2.json", recording_index(w, h, model="X2"))
    write(t, "refused-version2.json", recording_index(w, h, format_version=2))
    write(t, "refused-no-frames.json", recording_index(w, h, frames=()))
    write(t, "refused-skew.json", recording_index(
        w, h, camera_matrix=[4.0, 0.5, 1.5, 0.0, 4.0, 1.0, 0.0, 0.0, 1.0]))
    write(t, "refused-not-a-rotation.json", recording_index(
        w, h, extrinsic=[2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]))
    write(t, "refused-beyond-single-precision.json", recording_index(
        w, h, distortion=[1e39, 0, 0, 0, 0]))
    leaving = recording_index(w, h)
    leaving["frames"][0]["image"] = "sub/../../frame-000.png"
    write(t, "refused-name-leaves-folder.json", leaving)
    missing = recording_index(w, h)
    missing["frames"][0]["depth_map"] = "frame-002.npy"
    write(t, "refused-missing-file.json", missing)
    write(t, "refused-other-resolution.json", recording_index(w + 1, h))
    write(t, "refused-over-memory.json", recording_index(16384, 16384))
    write(t, "refused-syntax.json", '{"format_version": 1,')
    # Values nested deeper than the stack: once quoted whole in the refusal, which recursed.
    depth = 100000
    nested = "[" * depth + "]" * depth
    text = json.dumps(recording_index(w, h, format_version=0))
    write(t, "refused-crash-deeply-nested-version.json",
          text.replace('"format_version": 0', '"format_version": ' + nested))
    text = json.dumps(recording_index(w, h, resolution={"width": 0, "height": h}))
    write(t, "refused-crash-deeply-nested-width.json",
          text.replace('"width": 0', '"width": ' + nested))


def main():
    images()
    point_maps()
    device_configs()
    injected_answers()
    network_addresses()
    npy_files()
    replay_indexes()
    mesh_files()
    if "--no-sdk" not in sys.argv:
        settings_files()


if __name__ == "__main__":
    main()
