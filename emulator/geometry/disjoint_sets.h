// Disjoint sets of the indices 0 to n - 1 (union-find), with 32-bit indices: the sets of pixels
// or of bright runs never outnumber those.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace qobemu::geometry {

class DisjointSets {
public:
    explicit DisjointSets(std::size_t size) : parent_(size) {
        std::iota(parent_.begin(), parent_.end(), std::uint32_t{0});
    }

    // The root of i's set, halving the path on the way.
    std::uint32_t find(std::uint32_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }

    // The smaller root becomes the parent, so a parent always precedes its child and the roots
    // do not depend on the order of the joins.
    void join(std::uint32_t a, std::uint32_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

    // Points every element at its root and returns the roots by element: one pass in index
    // order suffices, as every parent precedes its child.
    const std::vector<std::uint32_t>& flatten() {
        for (std::size_t i = 0; i < parent_.size(); ++i) parent_[i] = parent_[parent_[i]];
        return parent_;
    }

private:
    std::vector<std::uint32_t> parent_;
};

}  // namespace qobemu::geometry
