// The mesh readers of the formats room, for tests/emulator/test_mesh_files.py and
// bench/bench_mesh_files.py: `mesh_probe FILE` reads the file with read_mesh and prints JSON, the
// mesh ({"vertices": [[x, y, z], ...], "triangles": [[a, b, c], ...]}) or {"refused": reason};
// `mesh_probe --summary FILE` prints the counts, the time read_mesh took, the bytes the mesh
// holds, the process's peak resident size, and the time reading the file's bytes alone takes,
// instead of the mesh.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats/mesh_files.h"

using nlohmann::json;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reading the file's bytes, and nothing else: what no reader can beat.
double raw_read_seconds(const char* path) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0.0;
    std::vector<char> buffer(1 << 20);
    while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
    }
    std::fclose(file);
    return seconds_since(start);
}

// The process's peak resident size (VmHWM: unlike getrusage's, it starts afresh at exec).
std::size_t peak_rss_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kilobytes = 0;
    while (status >> key && key != "VmHWM:") status.ignore(1 << 16, '\n');
    status >> kilobytes;
    return kilobytes * 1024;
}

json mesh_json(const qobemu::TriangleMesh& mesh) {
    json vertices = json::array(), triangles = json::array();
    for (std::size_t i = 0; i < mesh.vertex_count(); ++i) {
        vertices.push_back(
            {mesh.vertices[3 * i], mesh.vertices[3 * i + 1], mesh.vertices[3 * i + 2]});
    }
    for (std::size_t i = 0; i < mesh.triangle_count(); ++i) {
        triangles.push_back(
            {mesh.triangles[3 * i], mesh.triangles[3 * i + 1], mesh.triangles[3 * i + 2]});
    }
    return {{"vertices", vertices}, {"triangles", triangles}};
}

}  // namespace

int main(int argc, char** argv) {
    const bool summary = argc == 3 && std::strcmp(argv[1], "--summary") == 0;
    if (argc != 2 && !summary) {
        std::cerr << "usage: mesh_probe [--summary] FILE\n";
        return 2;
    }
    const char* path = argv[argc - 1];
    qobemu::TriangleMesh mesh;
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const bool read = qobemu::read_mesh(path, &mesh, &why);
    const double seconds = seconds_since(start);
    if (!read) {
        std::cout << json{{"refused", why}}.dump() << "\n";
        return 0;
    }
    if (!summary) {
        std::cout << mesh_json(mesh).dump() << "\n";
        return 0;
    }
    const std::size_t bytes = mesh.vertices.capacity() * sizeof(float) +
                              mesh.triangles.capacity() * sizeof(std::uint32_t);
    std::cout << json{{"vertices", mesh.vertex_count()},
                      {"triangles", mesh.triangle_count()},
                      {"seconds", seconds},
                      {"bytes", bytes},
                      {"peak_rss_bytes", peak_rss_bytes()},
                      {"raw_read_seconds", raw_read_seconds(path)}}
                     .dump()
              << "\n";
    return 0;
}
