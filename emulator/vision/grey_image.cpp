/*
 * Builds the tightly packed grey copy by copying grey rows whole and weighting colour pixels into
 * one byte.
 */
#include "vision/grey_image.h"

#include <cstring>

namespace qobemu::vision {

GreyImage::GreyImage(const unsigned char* pixels, int width, int height, int channels,
                     std::size_t row_stride_bytes)
    : width_(width), height_(height), values_(static_cast<std::size_t>(width) * height) {
    for (int y = 0; y < height; ++y) {
        // Rows start a stride apart, and only width pixels of each are read, so padding is
        // skipped.
        const unsigned char* source = pixels + static_cast<std::size_t>(y) * row_stride_bytes;
        std::uint8_t* target = &values_[static_cast<std::size_t>(y) * width];
        if (channels == 1) {
            std::memcpy(target, source, static_cast<std::size_t>(width));
            continue;
        }
        // Luma weights in 1/256 that sum to 256, so a grey BGR pixel keeps its value exactly.
        for (int x = 0; x < width; ++x, source += 3) {
            // Adding 128 rounds to nearest; white gives 65408 >> 8 = 255, so the byte cannot
            // overflow.
            target[x] = static_cast<std::uint8_t>(
                (29 * source[0] + 150 * source[1] + 77 * source[2] + 128) >> 8);
        }
    }
}

}  // namespace qobemu::vision
