// Wavefront OBJ through tinyobjloader (compiled in tiny_obj_loader.cpp), which resolves relative
// indices and splits polygons into triangles by ear clipping, so that concave faces come out
// right. It sees only the vertices and faces (obj_lines.h), and what it returns is checked here:
// every index against the vertices, and the triangles against those its faces make, as it drops
// a face it cannot split or whose corner it cannot find without an error.
#include <cmath>
#include <cstdint>
#include <istream>
#include <string>
#include <type_traits>
#include <vector>

#include <tiny_obj_loader.h>

#include "formats/mesh_readers.h"
#include "formats/obj_lines.h"

namespace qobemu {
namespace {

static_assert(std::is_same<tinyobj::real_t, float>::value, "vertices move over as floats");

constexpr std::size_t kQuotedMessageBytes = 100;

// The first line of a message of tinyobjloader's, shortened.
std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > kQuotedMessageBytes) line = line.substr(0, kQuotedMessageBytes) + "...";
    return line;
}

bool take_triangles(const std::vector<tinyobj::shape_t>& shapes, std::size_t expected,
                    const std::string& warning, TriangleMesh* mesh, std::string* why) {
    const long long vertices = static_cast<long long>(mesh->vertex_count());
    mesh->triangles.reserve(3 * expected);
    for (const auto& shape : shapes) {
        for (const auto& corner : shape.mesh.indices) {
            const long long index = corner.vertex_index;
            const std::string triangle = "triangle " + std::to_string(mesh->triangle_count());
            if (index < 0) {
                *why = triangle + ": a relative vertex index reaches before the first vertex";
                return false;
            }
            if (index >= vertices) {
                *why = triangle + ": vertex " + std::to_string(index + 1) + " of " +
                       std::to_string(vertices) + " vertices";
                return false;
            }
            mesh->triangles.push_back(static_cast<std::uint32_t>(index));
        }
    }
    if (mesh->triangle_count() != expected) {
        *why = "faces that make " + std::to_string(expected) + " triangles became " +
               std::to_string(mesh->triangle_count()) +
               (warning.empty() ? std::string() : " (" + first_line(warning) + ")");
        return false;
    }
    return true;
}

}  // namespace

bool read_obj(InputFile& file, TriangleMesh* mesh, std::string* why) {
    ObjLines lines(file.stream());
    std::istream stream(&lines);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    // Without a material reader the stream overload opens no other file.
    const bool parsed = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream,
                                         nullptr, /*triangulate=*/true,
                                         /*default_vcols_fallback=*/false);
    if (!lines.refusal().empty()) {
        *why = lines.refusal();
        return false;
    }
    if (!parsed) {
        *why = "cannot be parsed: " + first_line(error);
        return false;
    }
    if (attrib.vertices.size() != 3 * lines.vertices()) {
        *why = "cannot be parsed: " + std::to_string(lines.vertices()) + " vertices became " +
               std::to_string(attrib.vertices.size() / 3);
        return false;
    }
    // Its own number parser, not the one that checked the lines, made these floats.
    for (std::size_t i = 0; i < attrib.vertices.size(); ++i) {
        if (!std::isfinite(attrib.vertices[i])) {
            *why = "vertex " + std::to_string(i / 3 + 1) + ": a coordinate is not finite in float";
            return false;
        }
    }
    mesh->vertices = std::move(attrib.vertices);
    return take_triangles(shapes, lines.triangles(), warning, mesh, why);
}

}  // namespace qobemu
