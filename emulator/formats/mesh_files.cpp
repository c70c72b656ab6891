// Binary STL for now; the other formats follow.
#include "formats/mesh_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/files.h"

namespace qobemu {
namespace {

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool read_binary_stl(std::FILE* file, std::size_t size, TriangleMesh* out, std::string* why) {
    unsigned char head[84];
    if (size < 84 || std::fread(head, 1, 84, file) != 84) {
        *why = "truncated: shorter than the 84 bytes of a binary STL header";
        return false;
    }
    std::uint32_t count;
    std::memcpy(&count, head + 80, 4);
    if (count > kMaxMeshTriangles) {
        *why = "more than " + std::to_string(kMaxMeshTriangles) + " triangles";
        return false;
    }
    if (size != 84 + 50ull * count) {
        *why = "truncated or malformed: " + std::to_string(count) + " triangles need " +
               std::to_string(84 + 50ull * count) + " bytes, the file has " + std::to_string(size);
        return false;
    }
    out->vertices.resize(9ull * count);
    out->triangles.resize(3ull * count);
    unsigned char record[50];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::fread(record, 1, 50, file) != 50) {
            *why = "truncated";
            return false;
        }
        std::memcpy(&out->vertices[9ull * i], record + 12, 36);
        for (int k = 0; k < 3; ++k) out->triangles[3ull * i + k] = 3 * i + k;
    }
    for (std::size_t v = 0; v < out->vertices.size(); ++v) {
        if (!std::isfinite(out->vertices[v])) {
            *why = "vertex " + std::to_string(v / 3) + ": a coordinate is not finite";
            return false;
        }
    }
    if (count == 0) {
        *why = "no triangles";
        return false;
    }
    return true;
}

}  // namespace

bool read_mesh(const std::string& path, TriangleMesh* out, std::string* why) {
    const std::string extension = extension_of(path.c_str());
    if (extension != ".stl") {
        *why = "unknown mesh format '" + extension + "' (use .stl, .obj or .ply)";
        return false;
    }
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *why = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    std::fseek(file.get(), 0, SEEK_END);
    const long size = std::ftell(file.get());
    std::fseek(file.get(), 0, SEEK_SET);
    if (size < 0) {
        *why = "cannot be read";
        return false;
    }
    return read_binary_stl(file.get(), std::size_t(size), out, why);
}

}  // namespace qobemu
