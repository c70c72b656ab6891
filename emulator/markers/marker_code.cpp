/*
 * Tells which bit patterns are marker codes by comparing a pattern with its cyclic rotations.
 * Checking one code and listing a family share a single test, so the two agree. The rotation
 * helpers need their input confined to the low N bits, which the public functions ensure by
 * masking, by a range check or by their loop bounds.
 */
#include "markers/marker_code.h"

namespace qobemu::vision {

namespace {

// Shifting a 32-bit value by 32 is undefined, so the full mask is written out.
std::uint32_t low_mask(int N) { return N >= 32 ? 0xffffffffu : (1u << N) - 1u; }

std::uint32_t rotate_right(std::uint32_t bits, int by, int N) {
    if (by == 0) return bits;
    return ((bits >> by) | (bits << (N - by))) & low_mask(N);
}

// True when bits is the least of its rotations and no other rotation equals it; gives up at
// the first rotation that proves otherwise, which makes enumerating all 2^N patterns cheap.
bool is_canonical_aperiodic(std::uint32_t bits, int N) {
    for (int by = 1; by < N; ++by) {
        const std::uint32_t rotated = rotate_right(bits, by, N);
        // Equality means a period shorter than N: 0101 returns to itself after two steps and is
        // refused, while 0001 meets only 1000, 0100 and 0010 and passes.
        if (rotated <= bits) return false;
    }
    return true;
}

}  // namespace

bool is_supported_bit_count(int N) { return N >= kMinCodeBits && N <= kMaxCodeBits; }

std::uint32_t least_rotation(std::uint32_t bits, int N) {
    if (N <= 0 || N > 32) return 0;
    bits &= low_mask(N);
    std::uint32_t least = bits;
    for (int by = 1; by < N; ++by) {
        const std::uint32_t rotated = rotate_right(bits, by, N);
        if (rotated < least) least = rotated;
    }
    return least;
}

bool is_valid_code(int N, long long code) {
    if (!is_supported_bit_count(N)) return false;
    // Tested before the cast, which would drop the high bits of a larger value.
    if (code <= 0 || code >= (1LL << N)) return false;
    return is_canonical_aperiodic(static_cast<std::uint32_t>(code), N);
}

std::vector<int> valid_codes(int N) {
    std::vector<int> codes;
    if (!is_supported_bit_count(N)) return codes;
    const std::uint32_t end = low_mask(N);
    for (std::uint32_t bits = 1; bits < end; ++bits) {
        if (is_canonical_aperiodic(bits, N)) codes.push_back(static_cast<int>(bits));
    }
    return codes;
}

std::vector<bool> bits_of(int code, int N) {
    std::vector<bool> sectors;
    if (N <= 0 || N > 32) return sectors;
    sectors.reserve(N);
    for (int i = 0; i < N; ++i)
        sectors.push_back(((static_cast<std::uint32_t>(code) >> i) & 1u) != 0);
    return sectors;
}

}  // namespace qobemu::vision
