// Counter-based random numbers: every draw is a pure function of (key, pixel, stream, index), so
// a capture's noise is the same whatever the number of threads and whatever order pixels run in.
#pragma once

#include <cstdint>

namespace qobemu {
namespace camera {

// The splitmix64 finaliser: a bijection of 64-bit words with full avalanche.
inline std::uint64_t mix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// What a draw is for; each stream is independent of the others.
enum class Stream : std::uint64_t {
    kDepth = 1,  // the phase noise of a pixel, and whether (and how far) it flies
    kImage = 2,  // sensor noise of the 2-D image, one draw per channel
    kPatterns = 3,  // sensor noise of the pattern images of a 3-D capture
};

// The random words of one pixel in one stream.
class PixelRandom {
public:
    PixelRandom(std::uint64_t key, std::uint64_t pixel, Stream stream)
        : base_(mix64(key ^ mix64(pixel * 8 + static_cast<std::uint64_t>(stream)))) {}

    std::uint64_t word(std::uint64_t index) const { return mix64(base_ + index); }

    // Uniform on (0, 1): 53 random bits, never 0.
    double uniform(std::uint64_t index) const { return ((word(index) >> 11) + 0.5) * 0x1.0p-53; }

    // A nearly normal deviate of unit variance: the sum of four 16-bit uniforms, centred and
    // scaled (its tails end at 3.46).
    double gaussian(std::uint64_t index) const {
        const std::uint64_t bits = word(index);
        // Summed as integers (exactly), converted once.
        const double sum = double((bits & 0xffff) + ((bits >> 16) & 0xffff) +
                                  ((bits >> 32) & 0xffff) + (bits >> 48));
        return (sum - 131070.0) * (1.7320508075688772 / 65536.0);
    }

private:
    std::uint64_t base_;
};

}  // namespace camera
}  // namespace qobemu
