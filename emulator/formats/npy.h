// NumPy .npy files of two-dimensional float arrays, the way depth maps travel between programs.
//
// Read: format versions 1.0, 2.0 and 3.0; little-endian float64 or float32 ('<f8', '<f4'), C
// order, two extents. The header (a Python dict literal) is parsed by hand with every length
// checked, and the data must fill the rest of the file exactly. Nothing is allocated before the
// header's size agrees with the bytes that are there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qobemu {

struct NpyMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    bool float32 = false;        // the file held float32, widened exactly into values
    std::vector<double> values;  // rows x cols, row by row
};

// Parses the bytes of a whole .npy file. Arrays of more than max_values elements are refused.
// False with the reason in *why ("holds '<i4' values; ...").
bool parse_npy(const std::string& bytes, std::size_t max_values, NpyMatrix* out, std::string* why);

// Reads a .npy file; false with the last error set as "Operation: 'name': reason".
bool read_npy(const char* operation, const char* name, std::size_t max_values, NpyMatrix* out);

}  // namespace qobemu
