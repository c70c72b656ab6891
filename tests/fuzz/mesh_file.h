// What the three mesh targets (mesh_stl, mesh_obj, mesh_ply) share: the input as a file of the
// format's extension, read as a scene's mesh object reads it, and the promises of read_mesh.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/mesh_files.h"
#include "fuzz_support.h"

namespace fuzz {

inline void read_mesh_file(const char* extension, const std::uint8_t* data, std::size_t size) {
    static InputFile file(extension);
    const char* name = file.hold(data, size);
    // A refusal leaves the mesh as it was.
    qobemu::TriangleMesh mesh;
    mesh.vertices = {1.0f, 2.0f, 3.0f};
    mesh.triangles = {0, 0, 0};
    std::string why;
    if (!qobemu::read_mesh(name, &mesh, &why)) {
        require(!why.empty(), "a refusal without a reason");
        require(mesh.vertices == std::vector<float>{1.0f, 2.0f, 3.0f} &&
                    mesh.triangles == std::vector<std::uint32_t>{0, 0, 0},
                "a refusal that changed the mesh");
        return;
    }
    require(mesh.vertices.size() % 3 == 0 && mesh.triangles.size() % 3 == 0,
            "a mesh of partial vertices or triangles");
    require(mesh.triangle_count() >= 1, "a mesh without triangles");
    require(mesh.triangle_count() <= qobemu::kMaxMeshTriangles, "a mesh of too many triangles");
    for (const std::uint32_t index : mesh.triangles) {
        if (index >= mesh.vertex_count()) broken("a vertex index out of range");
    }
    for (const float coordinate : mesh.vertices) {
        if (!std::isfinite(coordinate)) broken("a coordinate that is not finite");
    }
}

}  // namespace fuzz
