// The format by extension, then what every format promises, checked once for all of them.
#include "formats/mesh_files.h"

#include "core/printable.h"
#include "formats/files.h"
#include "formats/mesh_readers.h"

namespace qobemu {
namespace {

using Reader = bool (*)(InputFile&, TriangleMesh*, std::string*);

Reader reader_for(const std::string& extension) {
    if (extension == ".stl") return read_stl;
    if (extension == ".obj") return read_obj;
    if (extension == ".ply") return read_ply_mesh;
    return nullptr;
}

bool check_mesh(const TriangleMesh& mesh, std::string* why) {
    if (mesh.triangle_count() == 0) {
        *why = "no triangles";
        return false;
    }
    // Tested before the indices, so an oversized mesh is refused without walking its corners.
    if (mesh.triangle_count() > kMaxMeshTriangles) {
        *why = too_many_triangles();
        return false;
    }
    const std::size_t vertices = mesh.vertex_count();
    // Runs over corners, not triangles: i / 3 names the triangle, counted from zero, so corner 7
    // belongs to triangle 2.
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
        if (mesh.triangles[i] >= vertices) {
            *why = "triangle " + std::to_string(i / 3) + ": vertex index " +
                   std::to_string(mesh.triangles[i]) + " of " + std::to_string(vertices) +
                   " vertices";
            return false;
        }
    }
    return true;
}

}  // namespace

bool read_mesh(const std::string& path, TriangleMesh* out, std::string* why) {
    const std::string extension = extension_of(path.c_str());
    const Reader reader = reader_for(extension);
    // An unknown extension is refused before the file is opened, so this reason wins even when the
    // file is missing.
    if (reader == nullptr) {
        *why = "unknown mesh format '" + printable(extension) + "' (use .stl, .obj or .ply)";
        return false;
    }
    InputFile file;
    int code = 0;
    if (!file.open(path.c_str(), &code, why)) {
        *why = "cannot be opened: " + *why;
        return false;
    }
    // The reader fills a local mesh, and a refusal halfway through leaves *out as it was.
    TriangleMesh mesh;
    std::string reason;
    // check_mesh runs only after the reader succeeded, so the reader's more precise reason is
    // kept.
    if (!reader(file, &mesh, &reason) || !check_mesh(mesh, &reason)) {
        // Reasons may quote the file's bytes; the caller's message must stay UTF-8.
        *why = printable(reason);
        return false;
    }
    // Vectors grown step by step may hold spare capacity; this asks for its return before the mesh
    // is handed over.
    mesh.vertices.shrink_to_fit();
    mesh.triangles.shrink_to_fit();
    *out = std::move(mesh);
    return true;
}

}  // namespace qobemu
