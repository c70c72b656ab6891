/*
 * Hashes the bits of each corner into a table of indices and appends the corner to the caller's
 * array when no slot matches. The table keeps no coordinates itself: comparisons and rebuilds read
 * them from that array. Vertices already welded must therefore stay unchanged and in place while
 * the welder is in use.
 */
#include "formats/vertex_welding.h"

#include <cstring>

namespace qobemu {
namespace {

constexpr std::size_t kMinSlots = 1024;

std::uint64_t mixed(std::uint64_t h) {
    // The finaliser of splitmix64: every input bit reaches every output bit.
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

std::uint64_t hash_of(const float* corner) {
    std::uint32_t bits[3];
    std::memcpy(bits, corner, sizeof bits);
    return mixed((std::uint64_t(bits[0]) << 32 | bits[1]) ^ mixed(bits[2]));
}

}  // namespace

VertexWelder::VertexWelder(std::vector<float>* vertices, std::size_t expected_vertices)
    : vertices_(vertices) {
    // Doubling from a power of two keeps slot_of's mask valid: 1000 expected vertices give 2048
    // slots.
    std::size_t size = kMinSlots;
    while (size < 2 * expected_vertices) size *= 2;
    slots_.assign(size, 0);
}

std::size_t VertexWelder::slot_of(const float* corner) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_of(corner) & mask;
    while (slots_[slot] != 0 &&
           std::memcmp(&(*vertices_)[3 * std::size_t(slots_[slot] - 1)], corner, 12) != 0) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

std::uint32_t VertexWelder::index_of(const float* corner) {
    const std::size_t slot = slot_of(corner);
    if (slots_[slot] != 0) return slots_[slot] - 1;
    const auto index = static_cast<std::uint32_t>(vertices_->size() / 3);
    // corner must not point into *vertices_, since this insert may reallocate it.
    vertices_->insert(vertices_->end(), corner, corner + 3);
    slots_[slot] = index + 1;
    // The 513th vertex in 1024 slots doubles the table, so probing still meets an empty slot.
    if (2 * std::size_t(index + 1) > slots_.size()) grow();
    return index;
}

void VertexWelder::grow() {
    slots_.assign(2 * slots_.size(), 0);
    const std::size_t count = vertices_->size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
        slots_[slot_of(&(*vertices_)[3 * i])] = static_cast<std::uint32_t>(i + 1);
    }
}

}  // namespace qobemu
