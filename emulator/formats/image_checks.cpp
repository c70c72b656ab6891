#include "formats/image_checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qobemu {
namespace {

constexpr unsigned char kSoi = 0xD8;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kSos = 0xDA;
constexpr unsigned char kDht = 0xC4;
constexpr unsigned char kDqt = 0xDB;
constexpr std::size_t kMaxCodes = 256;
// The decoder refuses larger BMP extents.
constexpr std::int64_t kMaxBmpExtent = std::int64_t(1) << 24;

class Bytes {
public:
    explicit Bytes(const std::string& bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    std::size_t size() const { return size_; }
    // The decoder reads zeros past the end; so does this walk.
    unsigned at(std::size_t i) const { return i < size_ ? data_[i] : 0u; }
    unsigned be16(std::size_t i) const { return (at(i) << 8) | at(i + 1); }
    unsigned le16(std::size_t i) const { return at(i) | (at(i + 1) << 8); }
    std::uint32_t le32(std::size_t i) const { return le16(i) | (std::uint32_t(le16(i + 2)) << 16); }

private:
    const unsigned char* data_;
    std::size_t size_;
};

bool is_restart(unsigned marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Position just past the next marker's code at or after pos, with the code in *marker; false at
// the end. Fill bytes (0xFF) before a code are skipped. In entropy-coded data, 0xFF 0x00 is a
// stuffed data byte and restart markers belong to the data.
bool next_marker(const Bytes& b, std::size_t pos, bool entropy_coded, std::size_t* after,
                 unsigned* marker) {
    while (pos < b.size()) {
        if (b.at(pos++) != 0xFF) continue;
        while (pos < b.size() && b.at(pos) == 0xFF) ++pos;
        if (pos >= b.size()) return false;
        const unsigned code = b.at(pos++);
        if (entropy_coded && (code == 0x00 || is_restart(code))) continue;
        *after = pos;
        *marker = code;
        return true;
    }
    return false;
}

// What a JPEG has defined so far, as the decoder sees it.
struct JpegTables {
    bool progressive = false;
    int frame_components = 0;
    unsigned component_id[4] = {};
    unsigned component_table[4] = {};  // quantisation table of each frame component
    bool quantisation[4] = {};
    bool huffman[2][4] = {};  // [DC, AC][table]
    bool frame = false;
    std::int64_t width = 0, height = 0;
    std::int64_t max_h = 1, max_v = 1;  // largest sampling factors
    bool scan = false;
    std::int64_t coded_bytes = 0;  // of all scans' entropy-coded data
};

// Reads a DHT segment's tables as the decoder does: table after table while the segment's
// length lasts. False when a table declares too many codes; *end is where the decoder stops.
bool read_dht(const Bytes& b, std::size_t segment, JpegTables* t, std::size_t* end,
              std::string* why) {
    long remaining = long(b.be16(segment)) - 2;
    std::size_t pos = segment + 2;
    while (remaining > 0 && pos < b.size()) {
        const unsigned kind = b.at(pos) >> 4, table = b.at(pos) & 15;
        if (kind > 1 || table > 3) break;  // the decoder stops here
        std::size_t codes = 0;
        for (int length = 1; length <= 16; ++length) codes += b.at(pos + length);
        if (codes > kMaxCodes) {
            *why = "is corrupted: a Huffman table declares " + std::to_string(codes) +
                   " codes, more than " + std::to_string(kMaxCodes);
            return false;
        }
        t->huffman[kind][table] = true;
        pos += 17 + codes;
        remaining -= long(17 + codes);
    }
    *end = pos;
    return true;
}

void read_dqt(const Bytes& b, std::size_t segment, JpegTables* t) {
    long remaining = long(b.be16(segment)) - 2;
    std::size_t pos = segment + 2;
    while (remaining > 0 && pos < b.size()) {
        const unsigned precision = b.at(pos) >> 4, table = b.at(pos) & 15;
        if (precision > 1 || table > 3) return;
        t->quantisation[table] = true;
        const long bytes = precision ? 129 : 65;
        pos += bytes;
        remaining -= bytes;
    }
}

void read_frame(const Bytes& b, std::size_t segment, unsigned marker, JpegTables* t) {
    t->progressive = marker == 0xC2;
    t->frame = true;
    t->height = b.be16(segment + 3);
    t->width = b.be16(segment + 5);
    const unsigned count = b.at(segment + 7);
    t->frame_components = count <= 4 ? int(count) : 0;
    for (int i = 0; i < t->frame_components; ++i) {
        t->component_id[i] = b.at(segment + 8 + 3 * i);
        const unsigned sampling = b.at(segment + 9 + 3 * i);
        t->max_h = std::max<std::int64_t>(t->max_h, sampling >> 4);
        t->max_v = std::max<std::int64_t>(t->max_v, sampling & 15);
        t->component_table[i] = b.at(segment + 10 + 3 * i);
    }
}

// Every minimum coded unit of an image costs at least one bit in some scan (its blocks' first
// DC values); the decoder fills what is missing with nothing and reports success, so a header of
// a few bytes could otherwise ask for millions of pixels.
bool image_data_present(const JpegTables& t, std::string* why) {
    if (!t.frame) return true;  // the decoder refuses it
    if (!t.scan) {
        *why = "holds no image data (no scan)";
        return false;
    }
    const std::int64_t units = (t.width + 8 * t.max_h - 1) / (8 * t.max_h) *
                               ((t.height + 8 * t.max_v - 1) / (8 * t.max_v));
    if (8 * t.coded_bytes < units) {
        *why = "is truncated: its " + std::to_string(t.width) + "x" + std::to_string(t.height) +
               " pixels need at least " + std::to_string((units + 7) / 8) +
               " bytes of image data, it holds " + std::to_string(t.coded_bytes);
        return false;
    }
    return true;
}

// A scan may only use tables defined before it: the decoder would read undefined ones as they
// happen to lie in memory.
bool scan_tables_defined(const Bytes& b, std::size_t segment, const JpegTables& t,
                         std::string* why) {
    const unsigned count = b.at(segment + 2);
    const std::size_t spectrum = segment + 3 + 2 * std::size_t(count);
    const bool dc = !t.progressive || b.at(spectrum) == 0;
    const bool dc_first = !t.progressive || (dc && (b.at(spectrum + 2) >> 4) == 0);
    const bool ac = !t.progressive || b.at(spectrum) != 0;
    for (unsigned i = 0; i < count && i < 4; ++i) {
        const unsigned id = b.at(segment + 3 + 2 * i), tables = b.at(segment + 4 + 2 * i);
        for (int c = 0; c < t.frame_components; ++c) {
            if (t.component_id[c] != id) continue;
            const unsigned q = t.component_table[c], hd = tables >> 4, ha = tables & 15;
            std::string missing;
            if (q < 4 && !t.quantisation[q]) missing = "quantisation table " + std::to_string(q);
            if (dc_first && hd < 4 && !t.huffman[0][hd]) missing = "DC table " + std::to_string(hd);
            if (ac && ha < 4 && !t.huffman[1][ha]) missing = "AC table " + std::to_string(ha);
            if (!missing.empty()) {
                *why = "is corrupted: a scan uses " + missing + ", which is not defined before it";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool jpeg_tables_sound(const std::string& bytes, std::string* why) {
    const Bytes b(bytes);
    // The decoder takes the file for a JPEG when it starts with the SOI marker, fill bytes
    // included.
    std::size_t pos = 0;
    unsigned marker = 0;
    if (b.at(0) != 0xFF || !next_marker(b, 0, false, &pos, &marker) || marker != kSoi) return true;
    JpegTables tables;
    bool entropy_coded = false;
    std::size_t data_start = 0;
    while (next_marker(b, pos, entropy_coded, &pos, &marker)) {
        if (entropy_coded) tables.coded_bytes += std::int64_t(pos - data_start);
        entropy_coded = false;
        if (marker == kEoi) return image_data_present(tables, why);
        if (marker == kSoi || marker == 0x01 || is_restart(marker)) continue;  // no length
        const std::size_t segment = pos;
        if (marker == kDht) {
            if (!read_dht(b, segment, &tables, &pos, why)) return false;
            continue;
        }
        if (marker == kDqt) read_dqt(b, segment, &tables);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            read_frame(b, segment, marker, &tables);
        if (marker == kSos) {
            if (!scan_tables_defined(b, segment, tables, why)) return false;
            entropy_coded = true;
            tables.scan = true;
        }
        pos = segment + b.be16(segment);
        data_start = pos;
    }
    if (entropy_coded)
        tables.coded_bytes += std::int64_t(b.size() - std::min(b.size(), data_start));
    return image_data_present(tables, why);
}

bool bmp_pixels_present(const std::string& bytes, std::string* why) {
    const Bytes b(bytes);
    if (b.size() < 2 || b.at(0) != 'B' || b.at(1) != 'M') return true;
    const std::int64_t offset = b.le32(10);
    const std::uint32_t header = b.le32(14);
    std::int64_t width = 0, height = 0;
    unsigned bits = 0;
    if (header == 12) {
        width = b.le16(18);
        height = b.le16(20);
        bits = b.le16(24);
    } else if (header == 40 || header == 56 || header == 108 || header == 124) {
        width = std::int32_t(b.le32(18));
        height = std::int32_t(b.le32(22));
        bits = b.le16(28);
        // The decoder reads the compression as a signed number and refuses only 1, 2 and 4 up.
        const std::int32_t compression = std::int32_t(b.le32(30));
        if (compression == 1 || compression == 2 || compression >= 4) return true;
    } else {
        return true;
    }
    if (height < 0) height = -height;  // rows stored top-down
    if (width <= 0 || height == 0 || width > kMaxBmpExtent || height > kMaxBmpExtent) return true;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return true;
    const std::int64_t row = (width * bits + 7) / 8;
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    const std::int64_t start = offset > 14 + std::int64_t(header) ? offset : 14 + header;
    const std::int64_t needed = start + stride * (height - 1) + row;
    if (std::int64_t(b.size()) < needed) {
        *why = "is truncated: its " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels end at byte " + std::to_string(needed) + " of a file of " +
               std::to_string(b.size()) + " bytes";
        return false;
    }
    return true;
}

}  // namespace qobemu
