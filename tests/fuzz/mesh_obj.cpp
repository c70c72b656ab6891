// Wavefront OBJ files (through tinyobjloader), as a scene's mesh object reads them (read_mesh picks
// the reader by the file's extension).
#include <cstdint>

#include "mesh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::read_mesh_file(".obj", data, size);
    return 0;
}
