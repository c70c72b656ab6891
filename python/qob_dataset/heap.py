"""Parts dropped into the container and left to settle under gravity (pybullet, rigid bodies).

Each part collides as its convex pieces (parts.decompose); the container is static: a box bin
as five boxes, grown outwards and downwards so that nothing falls through a thin wall, or the
user's mesh as triangles. Parts start in layers above the drop area, a cell each so that none
starts inside another, at random orientations and spots in their cells, and fall together.
Once all rest, a part that ended inside another part (deeper than PENETRATION_MM), below the
floor or outside the drop area's walls is taken out: the heap holds the rest.

The engine is deterministic for the same calls in the same order in a fresh world, and each
heap is made in a world of its own, so a heap follows from its random draws alone.
"""

import numpy as np

from . import parts, rotations

SCALE = 0.1  # simulation units per millimetre: parts of a few units, as the engine prefers
GRAVITY_MM_S2 = 9810.0
STEP_S = 1.0 / 240.0
MAX_STEPS = 2400  # 10 s of fall and settling at most
REST_MM_S = 5.0  # every part slower than this: the heap rests
GAP_MM = 5.0  # between the cells parts start in
PENETRATION_MM = 1.0
DENSITY_KG_MM3 = 2.7e-6  # aluminium; only ratios matter for the settling
THICK_MM = 200.0  # how far the bin's walls and floor are grown outwards for the engine


class Part:
    """What the heap needs of a part: its convex pieces (an OBJ file in mm), the distance of
    its farthest vertex from its origin, and its volume."""

    def __init__(self, collision_file, radius, volume):
        self.collision_file, self.radius, self.volume = collision_file, radius, volume


def _box(pb, client, centre, size):
    shape = pb.createCollisionShape(pb.GEOM_BOX, halfExtents=[s * SCALE / 2 for s in size],
                                    physicsClientId=client)
    return pb.createMultiBody(0, shape, basePosition=[c * SCALE for c in centre],
                              physicsClientId=client)


def _container(pb, client, container):
    if container["type"] == "box":
        (length, width), height, t = container["inside"], container["height"], THICK_MM
        _box(pb, client, [0, 0, -t / 2], [length + 2 * t, width + 2 * t, t])
        for side in (-1, 1):
            _box(pb, client, [(length + t) / 2 * side, 0, height], [t, width + 2 * t, 2 * height])
            _box(pb, client, [0, (width + t) / 2 * side, height], [length, t, 2 * height])
    else:
        shape = pb.createCollisionShape(pb.GEOM_MESH, fileName=container["collision_file"],
                                        meshScale=[SCALE] * 3,
                                        flags=pb.GEOM_FORCE_CONCAVE_TRIMESH,
                                        physicsClientId=client)
        pb.createMultiBody(0, shape, physicsClientId=client)


def drop_area(container):
    """The floor's (length, width) over which parts start, centred on the origin."""
    return container["inside"] if container["type"] == "box" else container["drop_area"]


def start_poses(rng, radii, area):
    """Per part: (rotation matrix, start position in mm), in layers of cells GAP_MM apart over
    the drop area, the first layer just above the floor."""
    cell = 2 * max(radii) + GAP_MM
    columns = max(1, int(area[0] // cell))
    rows = max(1, int(area[1] // cell))
    per_layer = columns * rows
    poses = []
    for i, radius in enumerate(radii):
        layer, spot = divmod(i, per_layer)
        row, column = divmod(int(spot), columns)
        room = np.maximum(np.array([area[0] / columns, area[1] / rows]) / 2 - radius, 0)
        centre = np.array([(column + 0.5) * area[0] / columns - area[0] / 2,
                           (row + 0.5) * area[1] / rows - area[1] / 2])
        xy = centre + rng.uniform(-room, room)
        z = radius + GAP_MM + layer * cell
        poses.append((rotations.uniform(rng), np.array([xy[0], xy[1], z])))
    return poses


def settle(rng, kinds, part_list, container):
    """Drops one part of each of kinds (indices into part_list), in that order, and lets them
    settle. Returns [(i, rotation, translation in mm)] of the parts kept, i their place in
    kinds, in the scene frame."""
    pb = parts.import_pybullet()
    client = pb.connect(pb.DIRECT)
    try:
        pb.setGravity(0, 0, -GRAVITY_MM_S2 * SCALE, physicsClientId=client)
        pb.setPhysicsEngineParameter(fixedTimeStep=STEP_S, deterministicOverlappingPairs=1,
                                     physicsClientId=client)
        _container(pb, client, container)
        shapes = {}
        for kind in sorted(set(kinds)):
            shapes[kind] = pb.createCollisionShape(
                pb.GEOM_MESH, fileName=part_list[kind].collision_file, meshScale=[SCALE] * 3,
                physicsClientId=client)
        radii = [part_list[k].radius for k in kinds]
        bodies = []
        for kind, (rotation, position) in zip(kinds, start_poses(rng, radii,
                                                                  drop_area(container))):
            mass = max(part_list[kind].volume, 1.0) * DENSITY_KG_MM3
            bodies.append(pb.createMultiBody(
                mass, shapes[kind], basePosition=list(position * SCALE),
                baseOrientation=list(rotations.to_quaternion(rotation)), physicsClientId=client))
        _run(pb, client, bodies)
        poses = []
        for body in bodies:
            position, quaternion = pb.getBasePositionAndOrientation(body, physicsClientId=client)
            poses.append((rotations.from_quaternion(quaternion), np.array(position) / SCALE))
        keep = _kept(pb, client, bodies, poses, radii, container)
    finally:
        pb.disconnect(client)
    return [(i, poses[i][0], poses[i][1]) for i in keep]


def _run(pb, client, bodies):
    for step in range(MAX_STEPS):
        pb.stepSimulation(physicsClientId=client)
        if step % 24 == 23 and step > 60:
            fastest = max(np.linalg.norm(pb.getBaseVelocity(b, physicsClientId=client)[0])
                          for b in bodies) if bodies else 0.0
            if fastest < REST_MM_S * SCALE:
                return


def _kept(pb, client, bodies, poses, radii, container):
    """Indices of the parts that rest where a heap may: in the container, inside no other."""
    half = np.array(drop_area(container)) / 2
    keep = []
    for i, body in enumerate(bodies):
        position = poses[i][1]
        if position[2] < -radii[i] or np.any(np.abs(position[:2]) > half + radii[i]):
            continue  # fell through or out
        deepest = 0.0
        for j in keep:
            for contact in pb.getClosestPoints(body, bodies[j], 0.0, physicsClientId=client):
                deepest = min(deepest, contact[8] / SCALE)
        if deepest >= -PENETRATION_MM:
            keep.append(i)
    return keep
