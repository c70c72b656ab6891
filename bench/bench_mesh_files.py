"""The mesh readers on a part of a million triangles: reading against reading the file's bytes.

    python bench/bench_mesh_files.py [triangles]

Writes one wavy sheet (tests/support/meshes.py) of about a million triangles as binary STL, ASCII
STL, OBJ and binary PLY into a temporary folder, and reads each with the mesh probe of the tests
(tests/native/mesh_probe.cpp, built by `make build` in build/cp310, or in the tree QOB_BUILD_DIR
names), a few times each.

Goals: a binary STL of a million triangles in well under half a second (reading its bytes from
the page cache is the baseline of the ratio); the mesh it gives holds about half a million
vertices (the corners welded), 18 bytes per triangle, a small part of the scene's 150 MB per
million triangles with Embree's hierarchy.
"""

import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from support import meshes  # noqa: E402
from support.native import locate  # noqa: E402

REPEAT = 3


def main():
    wanted = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    cells = math.ceil(math.sqrt(wanted / 2))
    vertices, triangles = meshes.wavy_sheet(cells, 500.0, 20.0)
    probe = locate("mesh_probe")
    writers = [("binary STL", ".stl", lambda: meshes.stl_binary(vertices, triangles)),
               ("ASCII STL", ".stl", lambda: meshes.stl_ascii(vertices, triangles)),
               ("OBJ", ".obj", lambda: meshes.obj(vertices, triangles)),
               ("binary PLY", ".ply",
                lambda: meshes.ply(vertices, triangles, "binary_little_endian"))]
    print(f"{len(triangles)} triangles over {len(vertices)} vertices")
    with tempfile.TemporaryDirectory() as folder:
        for name, extension, write in writers:
            path = os.path.join(folder, "part" + extension)
            with open(path, "wb") as f:
                f.write(write())
            runs = [json.loads(subprocess.run([str(probe), "--summary", path], check=True,
                                              capture_output=True, text=True).stdout)
                    for _ in range(REPEAT)]
            best = min(runs, key=lambda r: r["seconds"])
            raw = min(r["raw_read_seconds"] for r in runs)
            size = os.path.getsize(path)
            print(f"{name:10} {size / 1e6:7.1f} MB: read in {best['seconds'] * 1e3:7.1f} ms, "
                  f"its bytes alone in {raw * 1e3:6.1f} ms, ratio {best['seconds'] / raw:5.1f}; "
                  f"{best['vertices']} vertices, {best['triangles']} triangles, mesh "
                  f"{best['bytes'] / 1e6:5.1f} MB ({best['bytes'] / best['triangles']:4.1f} "
                  f"bytes per triangle), peak of the process while reading "
                  f"{best['peak_rss_bytes'] / 1e6:5.0f} MB")
            os.remove(path)


if __name__ == "__main__":
    main()
