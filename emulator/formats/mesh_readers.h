// The readers behind read_mesh, one per format, and what they share. Each reads an open file from
// its start into an empty mesh; false with the reason alone in *why. read_mesh then checks what
// every format promises (at least one triangle, no more than kMaxMeshTriangles, indices in
// range), so a reader checks what it can name better: the face, facet or line at fault.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "formats/files.h"
#include "formats/mesh_files.h"

namespace qobemu {

bool read_stl(InputFile& file, TriangleMesh* mesh, std::string* why);
bool read_obj(InputFile& file, TriangleMesh* mesh, std::string* why);
bool read_ply_mesh(InputFile& file, TriangleMesh* mesh, std::string* why);

// The most vertices a mesh may hold: every corner of the most triangles, each its own vertex.
constexpr std::size_t kMaxMeshVertices = 3 * kMaxMeshTriangles;

inline std::string too_many_triangles() {
    return "more than " + std::to_string(kMaxMeshTriangles) + " triangles";
}

// A coordinate as the mesh stores it: false when it is not finite in float (NaN, infinite, or
// beyond the largest float, as 1e300 read from a double is).
inline bool to_finite_float(double value, float* out) {
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return false;
    *out = static_cast<float>(value);
    return true;
}

}  // namespace qobemu
