// Image files: PNG, BMP and JPEG, and the 16-bit grey PNG of depth maps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/store.h"

namespace qobemu {

// Loads a PNG, BMP or JPEG file (recognised by its content). Grey files (one channel, with or
// without alpha; BMP with a grey palette) become Mono8, colour files BGR8, stored B, G, R; alpha
// is dropped. Null with the last error set when the file is missing, unreadable, malformed or too
// large.
std::shared_ptr<ImageObject> load_image(const char* operation, const char* name);

// Encodes an image for the file name's extension: .png, .bmp, .jpg or .jpeg (any case). Mono8 is
// written grey (PNG grey, BMP with a grey palette; JPEG always holds colour), RGB8 and BGR8 with
// their true colours. False with the last error set for any other extension.
bool encode_image(const char* operation, const char* name, QOB::ImageType::Enum type,
                  const QOB::Size& size, const unsigned char* pixels, std::string* file);

// A 16-bit grey PNG (big-endian samples as PNG requires).
bool encode_png16(const std::uint16_t* samples, int width, int height, std::string* file);

}  // namespace qobemu
