// The values of a PLY file's rows, one after another, in the file's encoding: ASCII (a row per
// line, values between white space) or binary of either byte order. The mesh reader walks the
// elements' properties and asks for one value at a time; the encoding stays behind this class.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "formats/ply_header.h"

namespace qobemu {

class PlyRows {
public:
    enum class Read { Value, End, NotANumber, TooLong };

    virtual ~PlyRows() = default;

    // Moves to the next row (ASCII: reads its line).
    virtual Read start_row() = 0;
    // The next value of the row, of the given type (integers must be written as integers).
    virtual Read value(PlyScalar type, double* value) = 0;
    // Whether the row holds no further values (in binary, where rows have no end, always).
    virtual bool row_finished() = 0;
    // Skips count rows of an element without lists; false when the file ends first.
    virtual bool skip_rows(const PlyElement& element) = 0;
};

// The rows of file, whose rows hold at most row_bytes (the bytes after its header).
std::unique_ptr<PlyRows> ply_rows(std::FILE* file, PlyFormat format, std::size_t row_bytes);

}  // namespace qobemu
