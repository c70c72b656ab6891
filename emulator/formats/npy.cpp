/*
 * Reads a two-dimensional NumPy array of little-endian float64 or float32 into a matrix of
 * doubles. read_npy bounds the file's size, reads it whole and passes the bytes to parse_npy,
 * which checks the preamble, has HeaderReader take the header's dict apart, and compares the
 * declared shape with the bytes that follow. The output is written after the last of these checks,
 * so a refused file leaves it untouched. parse_npy returns its reason as text, and read_npy turns
 * that into the recorded error.
 */
#include "formats/npy.h"

#include <cstdint>
#include <cstring>

#include "formats/files.h"

namespace qobemu {
namespace {

// The values are copied with memcpy and so depend on the host's byte order. The lengths in the
// preamble are put together byte by byte and do not.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian data is copied as is");

// Extents NumPy could never write beside the element bound: keeps the product from overflowing.
constexpr std::uint64_t kMaxExtent = std::uint64_t(1) << 31;

// A header's text as a message may quote it: short, printable ASCII.
std::string shown(const std::string& text) {
    std::string out;
    // Bytes from 0x80 up become '?' whether char is signed or not: as negative values they fail
    // the first test, as large ones the second.
    for (const char c : text.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

// A cursor over the header's dict literal: {'descr': '<f8', 'fortran_order': False,
// 'shape': (h, w), }
class HeaderReader {
public:
    // Keeps a reference, so the text must outlive the reader. The temporary that parse_npy passes
    // lives until the end of the full expression, which includes the call of parse.
    explicit HeaderReader(const std::string& text) : text_(text) {}

    // Accepts the three keys in whatever order they come, but requires each exactly once. The
    // outputs are filled along the way and mean nothing after a false return.
    bool parse(std::string* descr, bool* fortran, std::vector<std::uint64_t>* shape,
               std::string* why) {
        bool seen[3] = {false, false, false};
        skip_space();
        if (!take('{')) return bad(why, "does not start with '{'");
        while (true) {
            skip_space();
            if (take('}')) break;
            std::string key;
            if (!string_value(&key)) return bad(why, "has a key that is not a quoted text");
            skip_space();
            if (!take(':')) return bad(why, "lacks ':' after '" + shown(key) + "'");
            skip_space();
            int index = -1;
            bool ok = false;
            if (key == "descr") {
                index = 0, ok = string_value(descr);
            } else if (key == "fortran_order") {
                index = 1, ok = truth_value(fortran);
            } else if (key == "shape") {
                index = 2, ok = tuple_value(shape);
            } else {
                return bad(why, "has an unknown key '" + shown(key) + "'");
            }
            if (!ok) return bad(why, "has a malformed value for '" + shown(key) + "'");
            // The value has been parsed by now, so a repeated key has already overwritten the
            // first value; refusing the header keeps that from mattering.
            if (seen[index]) return bad(why, "names '" + shown(key) + "' twice");
            seen[index] = true;
            skip_space();
            // The top of the loop accepts '}' again, which allows the comma NumPy leaves after the
            // last entry.
            if (take(',')) continue;
            skip_space();
            if (take('}')) break;
            return bad(why, "lacks ',' or '}' after the value of '" + shown(key) + "'");
        }
        // NumPy pads the header with spaces and a newline to align the data, so white space after
        // the dict is expected.
        skip_space();
        if (pos_ != text_.size()) return bad(why, "has text after its closing '}'");
        const char* names[3] = {"descr", "fortran_order", "shape"};
        for (int i = 0; i < 3; ++i) {
            if (!seen[i]) return bad(why, std::string("lacks '") + names[i] + "'");
        }
        return true;
    }

private:
    static bool bad(std::string* why, const std::string& reason) {
        *why = "header " + reason;
        return false;
    }

    void skip_space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool take_word(const char* word) {
        const std::size_t n = std::strlen(word);
        // compare shortens its range at the end of the text, so a cut-off word simply differs. A
        // longer word such as Trueish matches here, and parse then refuses it for the missing
        // comma or brace.
        if (text_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }

    // 'text' or "text", without escapes: NumPy's keys and type strings need none.
    bool string_value(std::string* out) {
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"')) return false;
        const char quote = text_[pos_++];
        const std::size_t end = text_.find(quote, pos_);
        if (end == std::string::npos) return false;
        *out = text_.substr(pos_, end - pos_);
        if (out->find('\\') != std::string::npos) return false;
        pos_ = end + 1;
        return true;
    }

    bool truth_value(bool* out) {
        if (take_word("True")) return *out = true, true;
        if (take_word("False")) return *out = false, true;
        return false;
    }

    // (a, b) with non-negative decimal integers; () and (a,) are tuples too.
    bool tuple_value(std::vector<std::uint64_t>* out) {
        out->clear();
        if (!take('(')) return false;
        while (true) {
            skip_space();
            if (take(')')) return true;
            // Bounds the list a hostile or damaged header can build up; a longer tuple counts as
            // malformed.
            if (out->size() >= 32) return false;
            std::uint64_t value = 0;
            std::size_t digits = 0;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                // Twelve digits stay below 2^40, so the sum in the next line cannot overflow 64
                // bits.
                if (++digits > 12) return false;
                value = value * 10 + std::uint64_t(text_[pos_++] - '0');
            }
            if (digits == 0) return false;
            out->push_back(value);
            skip_space();
            // For (4, 5) the comma leads back for the 5, and the bracket after it ends the tuple.
            // In (7,) the loop's first test finds the bracket instead.
            if (take(',')) continue;
            skip_space();
            return take(')');
        }
    }

    const std::string& text_;
    std::size_t pos_ = 0;
};

// The casts keep bytes from 0x80 up from being sign-extended over the higher ones. The caller
// makes sure that at + 1 lies inside the string; bytes 0x76 0x00 give 118.
std::uint32_t little_u16(const std::string& b, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) |
           std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t little_u32(const std::string& b, std::size_t at) {
    return little_u16(b, at) | little_u16(b, at + 2) << 16;
}

}  // namespace

bool parse_npy(const std::string& bytes, std::size_t max_values, NpyMatrix* out, std::string* why) {
    static const char kMagic[] = "\x93NUMPY";
    // Ten bytes are the shortest preamble: six of magic, two of version and the two-byte length of
    // version 1.
    if (bytes.size() < 10 || bytes.compare(0, 6, kMagic, 6) != 0) {
        *why = "is not a NumPy .npy file";
        return false;
    }
    const int major = static_cast<unsigned char>(bytes[6]);
    std::size_t length = 0, start = 0;
    if (major == 1) {
        // Version 1 stores a 16-bit length and its text starts at byte 10. Versions 2 and 3 store
        // 32 bits, so theirs starts at 12 and needs the extra size test.
        length = little_u16(bytes, 8), start = 10;
    } else if (major == 2 || major == 3) {
        if (bytes.size() < 12) {
            *why = "is truncated in its header";
            return false;
        }
        length = little_u32(bytes, 8), start = 12;
    } else {
        *why = "has format version " + std::to_string(major) + " (1, 2 and 3 are read)";
        return false;
    }
    if (length > kMaxHeaderBytes) {
        *why = "has a header of " + std::to_string(length) + " bytes (at most 65536)";
        return false;
    }
    // start is within the file after the tests above, so the subtraction cannot wrap; the same
    // holds for the data size taken further down.
    if (length > bytes.size() - start) {
        *why = "is truncated in its header";
        return false;
    }
    std::string descr;
    bool fortran = false;
    std::vector<std::uint64_t> shape;
    if (!HeaderReader(bytes.substr(start, length)).parse(&descr, &fortran, &shape, why)) {
        return false;
    }
    std::size_t item = 0;
    if (descr == "<f8") {
        item = 8;
    } else if (descr == "<f4") {
        item = 4;
    } else {
        *why = "holds values of type '" + shown(descr) +
               "'; little-endian float64 ('<f8') or float32 ('<f4') is read";
        return false;
    }
    if (fortran) {
        *why = "is in Fortran order; C order is read";
        return false;
    }
    if (shape.size() != 2) {
        *why = "has " + std::to_string(shape.size()) + " dimensions; two (height, width) are read";
        return false;
    }
    // The extents are tested first, so the product is at most 2^62 and fits 64 bits. A zero extent
    // passes and yields an empty matrix.
    if (shape[0] > kMaxExtent || shape[1] > kMaxExtent || shape[0] * shape[1] > max_values) {
        *why = "holds " + std::to_string(shape[0]) + " x " + std::to_string(shape[1]) +
               " values; at most " + std::to_string(max_values) + " are read";
        return false;
    }
    const std::size_t count = std::size_t(shape[0] * shape[1]);
    const std::size_t data = bytes.size() - start - length;
    // The match must be exact, so trailing bytes are refused like missing ones. A shape of (2, 3)
    // in '<f8' needs 48 bytes.
    if (data != count * item) {
        *why = "holds " + std::to_string(data) + " data bytes; its shape (" +
               std::to_string(shape[0]) + ", " + std::to_string(shape[1]) + ") of '" + descr +
               "' needs " + std::to_string(count * item);
        return false;
    }
    const char* p = bytes.data() + start + length;
    out->rows = std::size_t(shape[0]);
    out->cols = std::size_t(shape[1]);
    out->float32 = item == 4;
    out->values.resize(count);
    // An empty vector may have no storage at all, which memcpy must not be given.
    if (item == 8 && count > 0) {
        std::memcpy(out->values.data(), p, count * 8);
    } else if (item == 4) {
        for (std::size_t i = 0; i < count; ++i) {
            float v;
            // Copied through a local because p + 4 * i need not be aligned for a float. Widening
            // to double is exact.
            std::memcpy(&v, p + 4 * i, 4);
            out->values[i] = v;
        }
    }
    return true;
}

bool read_npy(const char* operation, const char* name, std::size_t max_values, NpyMatrix* out) {
    InputFile file;
    if (!file.open(operation, name)) return false;
    // The largest file that could pass: a header of its greatest length and float64 data.
    const std::size_t limit = 12 + kMaxHeaderBytes + 8 * max_values;
    // Tested before reading, so an oversized file is refused without loading it and the message
    // can name the limit in values.
    if (file.size() > limit) {
        return file_fail(kBadFormat, operation, name,
                         "is " + std::to_string(file.size()) + " bytes long; a .npy of at most " +
                             std::to_string(max_values) + " values is shorter");
    }
    std::string bytes;
    if (!file.read_all(limit, &bytes)) return false;
    std::string why;
    if (!parse_npy(bytes, max_values, out, &why))
        return file_fail(kBadFormat, operation, name, why);
    return true;
}

}  // namespace qobemu
