// The codes of coded circle markers. A marker of N sectors carries N bits, sector i giving bit i
// (value 2^i, white = 1); since a marker can be seen in any rotation, its code is the least value
// among the N cyclic rotations of its bits. Only codes whose N rotations all differ are valid:
// their rotation, and so their reading start, is unambiguous.
#pragma once

#include <cstdint>
#include <vector>

namespace qobemu::vision {

// Sector counts the family supports. Below 4 a family holds almost no codes; above 24 the sectors
// of a marker small enough to fit many on a board become too narrow to read, and enumerating the
// codes becomes slow.
constexpr int kMinCodeBits = 4;
constexpr int kMaxCodeBits = 24;

bool is_supported_bit_count(int N);

// The least value among the N cyclic rotations of the low N bits of bits.
std::uint32_t least_rotation(std::uint32_t bits, int N);

// True when code is a code of the N-sector family: it is its own least rotation and its N
// rotations are all different (which rules out all black and all white). False for unsupported N.
bool is_valid_code(int N, long long code);

// Every valid code of the N-sector family in increasing order (335 for N = 12); empty for
// unsupported N.
std::vector<int> valid_codes(int N);

// The sector colours of a code as printed: element i is true when sector i is white.
std::vector<bool> bits_of(int code, int N);

}  // namespace qobemu::vision
