/*
 * Turns a row-by-row array of depth values into the bytes of a file, either a NumPy array that
 * keeps each double as it is or a 16-bit PNG rounded to whole millimetres. Nothing is written to
 * disk here; the caller receives the bytes.
 */
#include "formats/depth_files.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/image_files.h"

namespace qobemu {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the .npy header says little-endian");

std::string encode_npy(const QOB::Size& size, const double* values) {
    std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                         std::to_string(size.height) + ", " + std::to_string(size.width) + "), }";
    // Magic, version and length take 10 bytes; NumPy pads the header to a multiple of 64.
    const std::size_t total = (10 + header.size() + 1 + 63) / 64 * 64;
    // For 480 rows of 640 the text is 63 characters, total is 128 and 54 spaces are added, so the
    // data starts at byte 128.
    header.append(total - 10 - header.size() - 1, ' ');
    header += '\n';
    // The explicit length keeps the zero byte, at which a plain C string would end.
    std::string file("\x93NUMPY\x01\x00", 8);
    file += static_cast<char>(header.size() & 0xff);
    file += static_cast<char>(header.size() >> 8);
    file += header;
    const std::size_t n = std::size_t(size.width) * std::size_t(size.height);
    file.append(reinterpret_cast<const char*>(values), n * sizeof(double));
    return file;
}

}  // namespace

bool encode_depth_map(bool exact, const QOB::Size& size, const double* values, std::string* file) {
    if (exact) {
        *file = encode_npy(size, values);
        return true;
    }
    const std::size_t n = std::size_t(size.width) * std::size_t(size.height);
    std::vector<std::uint16_t> millimetres(n);
    for (std::size_t i = 0; i < n; ++i) {
        // lround takes halves away from zero, so 0.5 becomes 1 and 65535.4 becomes 65535.
        const double v = values[i];
        millimetres[i] = (std::isfinite(v) && v >= 0.5 && v < 65535.5)
                             ? static_cast<std::uint16_t>(std::lround(v))
                             : 0;
    }
    return encode_png16(millimetres.data(), size.width, size.height, file);
}

}  // namespace qobemu
