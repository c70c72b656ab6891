// PLY meshes, ASCII and binary of both byte orders, as a scene's mesh object reads them (read_mesh
// picks the reader by the file's extension).
#include <cstdint>

#include "mesh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::read_mesh_file(".ply", data, size);
    return 0;
}
