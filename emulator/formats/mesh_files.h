// Triangle meshes as CAD programs export them: STL (binary and ASCII), Wavefront OBJ (polygons
// split into triangles, materials ignored) and PLY (a vertex and a face element; ASCII, binary
// little- and big-endian). The format comes from the file name's extension, in any case.
//
// A reader refuses what it cannot take whole: a truncated or malformed file, a face naming a
// vertex that does not exist, a coordinate that is not finite (in float), no triangles, or more
// than kMaxMeshTriangles. Triangles whose corners coincide are kept: the scene skips degenerate
// triangles itself. Nothing is allocated from a count before it has been checked against the
// size of the file.
//
// STL stores every corner of every triangle apart; bit-identical corners are welded into one
// vertex, so a closed part holds about half as many vertices as triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qobemu {

struct TriangleMesh {
    std::vector<float> vertices;           // x, y, z per vertex, in the file's own unit
    std::vector<std::uint32_t> triangles;  // three vertex indices per triangle
    std::size_t vertex_count() const { return vertices.size() / 3; }
    std::size_t triangle_count() const { return triangles.size() / 3; }
};

// The most triangles one file may hold (a scene holds at most as many in all its files).
constexpr std::size_t kMaxMeshTriangles = 20'000'000;

// Reads the mesh in the file at path into *out. On refusal returns false with *why the reason
// alone ("truncated: 1234 of 5084 bytes"), which the caller prefixes with the object and file,
// and leaves *out as it was.
bool read_mesh(const std::string& path, TriangleMesh* out, std::string* why);

}  // namespace qobemu
