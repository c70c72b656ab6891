// Shared vertices for formats that store every corner of every triangle on its own (STL): corners
// whose coordinates are bit-identical become one vertex, so a closed mesh of n triangles holds
// about n / 2 vertices instead of 3 n. Corners that differ in any bit (0 and -0 among them) stay
// apart: welding never moves a vertex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qobemu {

class VertexWelder {
public:
    // Appends new vertices (x, y, z) to *vertices; expected_vertices sizes the table at first.
    VertexWelder(std::vector<float>* vertices, std::size_t expected_vertices);

    // The index of the vertex at corner (three floats), added when new.
    std::uint32_t index_of(const float* corner);

private:
    std::size_t slot_of(const float* corner) const;
    void grow();

    std::vector<float>* vertices_;
    // Open addressing with linear probing: vertex index + 1, or 0 for an empty slot; the size is
    // a power of two, at most half full.
    std::vector<std::uint32_t> slots_;
};

}  // namespace qobemu
