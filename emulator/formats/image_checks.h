// Checks of image files made before they reach the decoder, for what the decoder leaves to
// chance. Each is true for bytes of another format.
#pragma once

#include <string>

namespace qobemu {

// False, with the reason in *why, when the decoder would misuse a JPEG's tables: a Huffman table
// (DHT) declaring more than the 256 codes a table holds, which the decoder writes past its end;
// or a scan using a Huffman or quantisation table not defined before it, which the decoder would
// read as whatever lies in memory; or a frame without a scan, or with less image data than one
// bit per minimum coded unit, which the decoder would fill with nothing and report as a success.
// The walk follows the decoder: header segments, then each
// scan's entropy-coded data up to its next marker; it sees every segment the decoder could
// reach (and possibly a few more of a corrupt file).
bool jpeg_tables_sound(const std::string& bytes, std::string* why);

// False, with the reason in *why, when an uncompressed BMP holds fewer bytes than its header
// declares for its pixels (the last row's padding may be missing): the decoder would read zeros
// in their place and report a picture of nothing as a success, and a header of a few bytes could
// ask for millions of pixels.
bool bmp_pixels_present(const std::string& bytes, std::string* why);

}  // namespace qobemu
