// Point maps as organised PLY files.
//
// Written: all width x height vertices in row order (invalid points stay NaN, so the grid
// survives), as float64 x, y, z, then nx, ny, nz when the map has normals, then red, green, blue
// (uchar) when colours are given; binary little-endian or ASCII with the shortest text that reads
// back to the same double. The header records the grid as "obj_info width W" and
// "obj_info height H" and the unit as a comment. Coordinates are scaled from millimetres (memory)
// to the unit asked for; normals are never scaled.
//
// Read: ASCII or binary little-endian; the vertex element must come first and hold scalar
// properties x, y, z (any numeric type) and optionally nx, ny, nz; other properties and later
// elements are ignored. The vertex count must equal the requested width x height, and a recorded
// grid must match it. Nothing is allocated before the header has been checked against the size of
// the file.
#pragma once

#include <memory>
#include <vector>

#include "store/store.h"

namespace qobemu {

// points (and normals, or null) hold size.width x size.height vertices; rgb is empty or holds
// three bytes (red, green, blue) per vertex.
bool save_ply(const char* operation, const char* name, const QOB::Size& size, const double* points,
              const double* normals, const std::vector<unsigned char>& rgb,
              QOB::PointMapUnit::Enum unit, bool binary);

std::shared_ptr<PointMapObject> load_ply(const char* operation, const char* name,
                                         const QOB::Size& size, QOB::PointMapUnit::Enum unit);

}  // namespace qobemu
