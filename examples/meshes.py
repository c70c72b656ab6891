"""Triangle meshes made with NumPy, and the binary STL file that carries them to the emulator.

Imported by examples/bin_picking.py and shiny_bin.py; it runs nothing by itself. write_stl
serves any mesh of your own made this way; bin_boxes makes the scene objects of a bin to put
them in.

A mesh here is a float array of shape (n, 3, 3): n triangles, three corners each, x, y, z in
millimetres, corners counter-clockwise seen from outside, as STL wants them.
"""

import numpy as np

# The L-bracket: a base plate and an upright plate at its end, both THICKNESS thick, with a round
# hole through the base. Millimetres.
BASE_LENGTH, WIDTH, UPRIGHT_HEIGHT, THICKNESS = 60.0, 40.0, 40.0, 4.0
HOLE_RADIUS, HOLE_FROM_END, HOLE_SEGMENTS = 6.0, 24.0, 32

STL_RECORD = np.dtype([("normal", "<f4", (3,)), ("corners", "<f4", (3, 3)),
                       ("attribute", "<u2")])
assert STL_RECORD.itemsize == 50


def write_stl(path, triangles):
    """Writes triangles (n, 3, 3) as binary STL: an 80-byte header, the count as uint32, then per
    triangle its unit normal (from the corners' order), its corners and an attribute of 0."""
    triangles = np.asarray(triangles, dtype=np.float64)
    records = np.zeros(len(triangles), STL_RECORD)
    records["corners"] = triangles
    records["normal"] = unit_normals(triangles)
    # A header that starts with "solid" would make some readers take the file for ASCII STL.
    header = b"binary STL written by NumPy".ljust(80, b" ")
    with open(path, "wb") as out:
        out.write(header)
        out.write(np.uint32(len(triangles)).astype("<u4").tobytes())
        out.write(records.tobytes())


def unit_normals(triangles):
    """The normal of each triangle by the right-hand rule over its corners; 0 where degenerate."""
    a, b, c = triangles[:, 0], triangles[:, 1], triangles[:, 2]
    normals = np.cross(b - a, c - a)
    length = np.linalg.norm(normals, axis=1, keepdims=True)
    return np.divide(normals, length, out=np.zeros_like(normals), where=length > 0)


def facing(triangles, outward):
    """The triangles, each turned (two corners swapped) where its normal points against outward
    (one vector, or one per triangle)."""
    triangles = np.array(triangles, dtype=np.float64)
    backwards = np.einsum("ij,ij->i", unit_normals(triangles),
                          np.broadcast_to(outward, (len(triangles), 3))) < 0
    triangles[backwards] = triangles[backwards][:, [0, 2, 1]]
    return triangles


def rectangle(corners):
    """Two triangles covering the quadrilateral of four corners in order around it."""
    a, b, c, d = (np.asarray(p, float) for p in corners)
    return np.array([[a, b, c], [a, c, d]])


def holed_rectangle(x0, x1, y0, y1, z, centre, radius, segments):
    """The rectangle x0..x1 by y0..y1 at height z less a polygonal hole: triangles fanned from the
    rectangle's four corners only, so that its edges stay whole for the faces that meet them.
    Each edge of the hole goes to the corner nearest it in angle; where that corner changes, a
    triangle spans the rectangle's side between the two corners."""
    cx, cy = centre
    angles = 2 * np.pi * np.arange(segments) / segments
    ring = np.stack([cx + radius * np.cos(angles), cy + radius * np.sin(angles),
                     np.full(segments, z)], axis=1)
    corners = np.array([[x1, y0, z], [x1, y1, z], [x0, y1, z], [x0, y0, z]])  # by angle
    corner_angles = np.arctan2(corners[:, 1] - cy, corners[:, 0] - cx)

    def nearest_corner(angle):
        gap = np.abs((corner_angles - angle + np.pi) % (2 * np.pi) - np.pi)
        return int(np.argmin(gap))

    middles = angles + np.pi / segments
    owner = [nearest_corner(a) for a in middles]
    triangles = []
    for i in range(segments):
        j = (i + 1) % segments
        if owner[i - 1] != owner[i]:  # the hole's corner i starts the next rectangle corner
            triangles.append([corners[owner[i - 1]], corners[owner[i]], ring[i]])
        triangles.append([ring[i], corners[owner[i]], ring[j]])
    return np.array(triangles)


def bracket():
    """The L-bracket as a closed mesh, centred on its bounding box: a base plate BASE_LENGTH by
    WIDTH in the plane z = -UPRIGHT_HEIGHT/2 .. + THICKNESS, an upright plate at its x = min end
    rising to UPRIGHT_HEIGHT, and a hole of HOLE_SEGMENTS sides through the base."""
    length, width, height, t = BASE_LENGTH, WIDTH, UPRIGHT_HEIGHT, THICKNESS
    hole = (length - HOLE_FROM_END, width / 2)
    # The L's outline across its width (x, z), counter-clockwise seen from -y.
    outline = np.array([[0, 0], [length, 0], [length, t], [t, t], [t, height], [0, height]], float)
    faces = [
        facing(holed_rectangle(0, length, 0, width, 0.0, hole, HOLE_RADIUS, HOLE_SEGMENTS),
               (0, 0, -1)),
        facing(holed_rectangle(t, length, 0, width, t, hole, HOLE_RADIUS, HOLE_SEGMENTS),
               (0, 0, 1)),
    ]
    # The flat faces along the outline, one per edge, facing away from the L's inside.
    # (The base's bottom and top, edges 0-1 and 2-3, are the holed faces above.)
    for (x0, z0), (x1, z1) in (outline[[i, (i + 1) % 6]] for i in (1, 3, 4, 5)):
        faces.append(facing(rectangle([(x0, 0, z0), (x1, 0, z1), (x1, width, z1),
                                       (x0, width, z0)]), (z1 - z0, 0, x0 - x1)))
    # The two ends: the L fanned from its outer corner, which sees every other corner.
    for y, outward in ((0.0, (0, -1, 0)), (width, (0, 1, 0))):
        corners = np.insert(outline, 1, y, axis=1)
        fan = np.array([[corners[0], corners[k], corners[k + 1]] for k in range(1, 5)])
        faces.append(facing(fan, outward))
    # The hole's wall: one quadrilateral per side, facing its axis.
    angles = 2 * np.pi * np.arange(HOLE_SEGMENTS + 1) / HOLE_SEGMENTS
    x, y = hole[0] + HOLE_RADIUS * np.cos(angles), hole[1] + HOLE_RADIUS * np.sin(angles)
    for k in range(HOLE_SEGMENTS):
        middle = (angles[k] + angles[k + 1]) / 2
        faces.append(facing(rectangle([(x[k], y[k], 0), (x[k + 1], y[k + 1], 0),
                                       (x[k + 1], y[k + 1], t), (x[k], y[k], t)]),
                            (-np.cos(middle), -np.sin(middle), 0)))
    triangles = np.concatenate(faces)
    return triangles - (length / 2, width / 2, height / 2)


def bin_boxes(inside, wall, wall_height, albedo):
    """The scene objects of a bin standing on z = 0: its bottom (whose top is the floor) and four
    walls of thickness wall around the inside (length, width), named "bin-bottom" and
    "bin-wall"."""
    (length, width), w, h = inside, wall, wall_height
    boxes = [("bin-bottom", [0, 0, -w / 2], [length + 2 * w, width + 2 * w, w])]
    boxes += [("bin-wall", [(length + w) / 2 * side, 0, h / 2], [w, width + 2 * w, h])
              for side in (-1, 1)]
    boxes += [("bin-wall", [0, (width + w) / 2 * side, h / 2], [length, w, h]) for side in (-1, 1)]
    return [{"type": "box", "name": name, "center": centre, "size": size, "albedo": albedo}
            for name, centre, size in boxes]
