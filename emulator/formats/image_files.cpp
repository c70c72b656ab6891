// The translation unit that compiles stb's image readers (its writer has one of its own,
// stb_image_writer.cpp): their code is linked into libQOB.so.1 (static, hidden), so the library
// needs no image library at run time.
#include "formats/image_files.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/last_error.h"
#include "formats/files.h"
#include "formats/image_checks.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// Zeroed memory: whatever a corrupt file leaves undefined in the decoder's state reads as zero,
// never as what the allocator last held there.
#define STBI_MALLOC(size) std::calloc(1, size)
// stb_image accepts its three allocation macros together or not at all, so the realloc and free
// that pair with calloc are named as well.
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>
// The writer is compiled in stb_image_writer.cpp; its header declares the compressor only there.
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
// Signature and C linkage must match the definition in the writer's unit, since a C symbol carries
// no types for the linker to compare.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len,
                                             int quality);
#pragma GCC diagnostic pop

namespace qobemu {
namespace {

// Image files larger than this are refused before they are read.
constexpr std::size_t kMaxImageFileBytes = std::size_t(1) << 30;

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The CRC-32 of PNG and zlib, low bit first. The register is inverted on entry and on exit, so
// passing an earlier result as crc continues that checksum, and 0 starts a new one. The four bytes
// "IEND" give 0xae426082.
std::uint32_t crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0) {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight single-bit steps worked out ahead for one byte value. For i = 128 seven shifts
            // bring the bit down to 1, and the eighth shifts it out and leaves 0xedb88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// The bytes are widened before the shift; as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t read_be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

void put_be32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void put_le32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(bytes, 4);
}

void put_le16(std::string& out, std::uint16_t v) {
    const char bytes[2] = {char(v), char(v >> 8)};
    out.append(bytes, 2);
}

bool is_png(const std::string& bytes) {
    // The size is tested first so that memcmp stays inside the string. A true result also gives
    // png_chunks_intact its starting point at byte 8.
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0;
}

// stb skips PNG checksums; a damaged or cut-off PNG is caught here instead of decoding as noise.
bool png_chunks_intact(const std::string& bytes, std::string* why) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 8;
    // A chunk takes 12 bytes besides its data: length, type and checksum. Having them here keeps
    // the subtraction in the next test from wrapping below zero.
    while (pos + 12 <= bytes.size()) {
        const std::uint32_t length = read_be32(data + pos);
        if (length > bytes.size() - pos - 12) {
            *why = "is truncated";
            return false;
        }
        const unsigned char* type = data + pos + 4;
        // The checksum covers the type and the data but not the length, and is stored right behind
        // them. length + 4 cannot wrap, because length has just been bounded by the file's size.
        if (crc32(type, length + 4) != read_be32(type + 4 + length)) {
            *why = "is corrupted: chunk " + std::string(reinterpret_cast<const char*>(type), 4) +
                   " fails its checksum";
            return false;
        }
        // The walk ends at IEND, so bytes after it are ignored. Running out of chunks before it
        // counts as truncation, even when the chunks so far were intact.
        if (std::memcmp(type, "IEND", 4) == 0) return true;
        pos += 12 + length;
    }
    *why = "is truncated";
    return false;
}

// An 8-bit BMP whose palette holds only greys is a grey file.
bool is_grey_bmp(const std::string& bytes) {
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
    const std::uint32_t header =
        d[14] | (d[15] << 8) | (d[16] << 16) | (std::uint32_t(d[17]) << 24);
    // Headers under 40 bytes are the old kind with three-byte palette entries, which the loop
    // below would misread. The upper bound also keeps 14 + header from wrapping in 32 bits.
    if (header < 40 || header > bytes.size()) return false;
    const unsigned bits = d[28] | (d[29] << 8);
    // These depths index a palette, so a black-and-white 1-bit file can count as grey too.
    if (bits == 0 || bits > 8) return false;
    std::uint32_t colours = d[46] | (d[47] << 8) | (d[48] << 16) | (std::uint32_t(d[49]) << 24);
    // A count of zero stands for the full palette, 256 entries at 8 bits; a count beyond what the
    // depth can index is cut to the same number.
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
    const std::size_t palette = 14 + header;
    if (palette + 4 * std::size_t(colours) > bytes.size()) return false;
    for (std::uint32_t i = 0; i < colours; ++i) {
        const unsigned char* entry = d + palette + 4 * i;  // B, G, R, reserved
        if (entry[0] != entry[1] || entry[1] != entry[2]) return false;
    }
    return true;
}

// Callback for stb's writers, which may deliver a file in several pieces. The context is the
// std::string that encode_image passes, and pieces are added behind what it already holds.
void append_to_string(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

// 8-bit BMP with a grey palette, rows bottom-up and padded to four bytes.
std::string encode_grey_bmp(const QOB::Size& size, const unsigned char* pixels) {
    // Rounds the width up to a multiple of four: 5 becomes 8, and 8 stays 8.
    const std::uint32_t row = (std::uint32_t(size.width) + 3) & ~3u;
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    const std::uint32_t image_bytes = row * std::uint32_t(size.height);
    std::string out;
    out.reserve(offset + image_bytes);
    out += "BM";
    put_le32(out, offset + image_bytes);
    put_le32(out, 0);
    put_le32(out, offset);
    put_le32(out, 40);
    put_le32(out, std::uint32_t(size.width));
    // A positive height declares the rows bottom-up, which is why the loop below starts with the
    // last row.
    put_le32(out, std::uint32_t(size.height));
    put_le16(out, 1);  // planes
    put_le16(out, 8);  // bits per pixel
    put_le32(out, 0);  // no compression
    put_le32(out, image_bytes);
    put_le32(out, 2835);  // 72 dpi
    put_le32(out, 2835);
    put_le32(out, 256);
    put_le32(out, 0);
    // Entry i is the grey i, so the pixel bytes can be written unchanged as palette indices.
    // is_grey_bmp recognises this palette, and the file loads again as Mono8.
    for (int i = 0; i < 256; ++i) {
        const char entry[4] = {char(i), char(i), char(i), 0};
        out.append(entry, 4);
    }
    const std::string padding(row - std::uint32_t(size.width), '\0');
    for (int y = size.height - 1; y >= 0; --y) {
        out.append(reinterpret_cast<const char*>(pixels) + std::size_t(y) * size.width,
                   std::size_t(size.width));
        out += padding;
    }
    return out;
}

}  // namespace

std::shared_ptr<ImageObject> load_image(const char* operation, const char* name) {
    InputFile file;
    std::string bytes;
    if (!file.open(operation, name) || !file.read_all(kMaxImageFileBytes, &bytes)) return nullptr;
    std::string why;
    // The checks run before the decoder sees the bytes. The PNG walk needs the is_png guard
    // because it assumes a signature, while the other two accept foreign formats themselves.
    if ((is_png(bytes) && !png_chunks_intact(bytes, &why)) || !jpeg_tables_sound(bytes, &why) ||
        !bmp_pixels_present(bytes, &why)) {
        file_fail(kBadFormat, operation, name, why);
        return nullptr;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    // This reads the headers without decoding pixels, so the limit below applies before the
    // decoder allocates a picture. The decoder takes its length as an int, hence the size test
    // ahead of the call.
    if (bytes.size() > std::size_t(INT32_MAX) ||
        !stbi_info_from_memory(data, length, &width, &height, &channels)) {
        file_fail(kBadFormat, operation, name, "is no PNG, BMP or JPEG image");
        return nullptr;
    }
    // Multiplied in 64 bits: 65536 x 65536 would not fit an int and could slip under the limit.
    if (static_cast<std::int64_t>(width) * height > kMaxPixels) {
        file_fail(kOutOfRange, operation, name,
                  "holds " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels, more than the limit of " + std::to_string(kMaxPixels));
        return nullptr;
    }
    // One channel is grey and two are grey with alpha. stb reports a BMP with a palette as colour,
    // so its palette has to be examined separately.
    const bool grey = channels <= 2 || is_grey_bmp(bytes);
    const int wanted = grey ? 1 : 3;
    int w = 0, h = 0, ignored = 0;
    // The buffer has the wanted number of channels, whatever the file holds. Reducing a grey
    // palette to one channel loses nothing: stb weighs R, G and B by 77, 150 and 29 of 256, which
    // add up to 256.
    stbi_uc* decoded = stbi_load_from_memory(data, length, &w, &h, &ignored, wanted);
    if (decoded == nullptr) {
        file_fail(kBadFormat, operation, name,
                  std::string("cannot be decoded: ") + stbi_failure_reason());
        return nullptr;
    }
    // Releases the decoder's buffer on each return below, including the one after new_image fails.
    std::unique_ptr<stbi_uc, void (*)(void*)> owner(decoded, stbi_image_free);
    auto image =
        new_image(operation, grey ? QOB::ImageType::Mono8 : QOB::ImageType::BGR8, QOB::Size(w, h));
    if (!image) return nullptr;
    if (grey) {
        std::memcpy(image->pixels, decoded, image->bytes());
    } else {
        const std::size_t pixels = std::size_t(w) * std::size_t(h);
        for (std::size_t i = 0; i < pixels; ++i) {
            // stb delivers R, G, B, so the outer two bytes change places: 200, 100, 50 is stored
            // as 50, 100, 200.
            image->pixels[3 * i + 0] = decoded[3 * i + 2];
            image->pixels[3 * i + 1] = decoded[3 * i + 1];
            image->pixels[3 * i + 2] = decoded[3 * i + 0];
        }
    }
    return image;
}

bool encode_image(const char* operation, const char* name, QOB::ImageType::Enum type,
                  const QOB::Size& size, const unsigned char* pixels, std::string* file) {
    const std::string extension = extension_of(name);
    const bool png = extension == ".png";
    const bool bmp = extension == ".bmp";
    const bool jpeg = extension == ".jpg" || extension == ".jpeg";
    if (!png && !bmp && !jpeg) {
        return file_fail(kInvalidArgument, operation, name,
                         "unknown image format (use .png, .bmp, .jpg or .jpeg)");
    }
    const int channels = type == QOB::ImageType::Mono8 ? 1 : 3;
    // stb would write a grey BMP as 24-bit colour, which would load again as BGR8; the palette
    // form keeps it Mono8.
    if (bmp && channels == 1) {
        *file = encode_grey_bmp(size, pixels);
        return true;
    }
    // The encoders take R, G, B; BGR8 keeps B, G, R in memory.
    std::vector<unsigned char> rgb;
    // RGB8 and Mono8 go to the encoder straight from the caller's memory. Only BGR8 needs the
    // reordered copy, which is declared outside the block so that it outlives the encoder's call.
    const unsigned char* source = pixels;
    if (type == QOB::ImageType::BGR8) {
        const std::size_t n = std::size_t(size.width) * std::size_t(size.height);
        rgb.resize(3 * n);
        for (std::size_t i = 0; i < n; ++i) {
            rgb[3 * i + 0] = pixels[3 * i + 2];
            rgb[3 * i + 1] = pixels[3 * i + 1];
            rgb[3 * i + 2] = pixels[3 * i + 0];
        }
        source = rgb.data();
    }
    // The callback appends, so earlier contents would otherwise end up in front of the image.
    file->clear();
    int written = 0;
    if (png) {
        // The last argument is the distance between rows in bytes; the pixels are packed without
        // padding.
        written = stbi_write_png_to_func(append_to_string, file, size.width, size.height, channels,
                                         source, size.width * channels);
    } else if (bmp) {
        written = stbi_write_bmp_to_func(append_to_string, file, size.width, size.height, channels,
                                         source);
    } else {
        written = stbi_write_jpg_to_func(append_to_string, file, size.width, size.height, channels,
                                         source, 95);
    }
    if (!written) return file_fail(kIoError, operation, name, "the image could not be encoded");
    return true;
}

bool encode_png16(const std::uint16_t* samples, int width, int height, std::string* file) {
    // A row is one filter byte and two bytes per sample, so 640 samples take 1281 bytes.
    const std::size_t row = 1 + 2 * std::size_t(width);
    std::vector<unsigned char> raw(row * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        unsigned char* out = raw.data() + row * std::size_t(y);
        *out++ = 0;  // no filter
        const std::uint16_t* in = samples + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            *out++ = static_cast<unsigned char>(in[x] >> 8);
            *out++ = static_cast<unsigned char>(in[x] & 0xff);
        }
    }
    int compressed_length = 0;
    unsigned char* compressed =
        stbi_zlib_compress(raw.data(), static_cast<int>(raw.size()), &compressed_length, 8);
    // No error is recorded here, unlike in encode_image, so reporting the failure is left to the
    // caller.
    if (compressed == nullptr) return false;
    // The buffer comes from the writer's unit, which must therefore allocate it with malloc or its
    // kin for std::free to be right.
    std::unique_ptr<unsigned char, void (*)(void*)> owner(compressed, std::free);

    // Writes a chunk in the layout png_chunks_intact walks: the length counts the body alone,
    // while the checksum covers type and body. An empty IEND is thus a zero length, its type and a
    // checksum.
    auto chunk = [file](const char* type, const std::string& body) {
        put_be32(*file, static_cast<std::uint32_t>(body.size()));
        const std::string typed = std::string(type, 4) + body;
        file->append(typed);
        put_be32(*file, crc32(reinterpret_cast<const unsigned char*>(typed.data()), typed.size()));
    };
    std::string header;
    put_be32(header, std::uint32_t(width));
    put_be32(header, std::uint32_t(height));
    header += '\x10';                      // 16 bits per sample
    // The explicit length is needed because append would otherwise stop at the first zero byte.
    // With it the header has the 13 bytes PNG demands: 4 + 4 + 1 + 4.
    header.append("\x00\x00\x00\x00", 4);  // grey, deflate, adaptive filtering, not interlaced
    // assign discards what *file held. The signature has to come first, then IHDR, the data and
    // IEND, in the order of the calls below.
    file->assign(reinterpret_cast<const char*>(kPngSignature), 8);
    chunk("IHDR", header);
    chunk("IDAT", std::string(reinterpret_cast<const char*>(compressed), compressed_length));
    chunk("IEND", std::string());
    return true;
}

}  // namespace qobemu
