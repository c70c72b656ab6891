// Counter-based random numbers: every draw is a pure function of (key, pixel, stream), so a
// capture's noise is the same whatever the number of threads and whatever order pixels run in.
#pragma once

#include <cmath>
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
    kDepth = 1,   // the phase noise of a pixel
    kFlying = 2,  // whether an edge pixel mixes two depths, and how much
    kImage = 3,   // sensor noise of the 2-D image (three draws, one per channel)
    kInterreflection = 4,
};

inline std::uint64_t draw(std::uint64_t key, std::uint64_t pixel, Stream stream,
                          std::uint64_t index = 0) {
    return mix64(mix64(key ^ mix64(pixel * 4 + static_cast<std::uint64_t>(stream))) + index);
}

// Uniform on (0, 1): 53 random bits, never 0.
inline double uniform(std::uint64_t bits) { return ((bits >> 11) + 0.5) * 0x1.0p-53; }

// A standard normal deviate (Box-Muller on two draws).
inline double gaussian(std::uint64_t key, std::uint64_t pixel, Stream stream,
                       std::uint64_t index = 0) {
    const double u1 = uniform(draw(key, pixel, stream, 2 * index));
    const double u2 = uniform(draw(key, pixel, stream, 2 * index + 1));
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// A cheaper, nearly normal deviate for the many draws of image noise: the sum of four 16-bit
// uniforms, centred and scaled to unit variance (tails end at 3.46).
inline double quick_gaussian(std::uint64_t key, std::uint64_t pixel, Stream stream,
                             std::uint64_t index = 0) {
    const std::uint64_t bits = draw(key, pixel, stream, index);
    const double sum = double(bits & 0xffff) + double((bits >> 16) & 0xffff) +
                       double((bits >> 32) & 0xffff) + double(bits >> 48);
    return (sum + 2.0 - 131072.0) * (1.7320508075688772 / 65536.0);
}

}  // namespace camera
}  // namespace qobemu
