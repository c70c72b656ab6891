/*
 * Decodes the values of PLY rows one at a time, from bytes or from text, behind one interface.
 * Callers start a row, ask for each value with its declared type, then ask whether the row is
 * finished. The binary reader works through a refillable buffer and has no notion of a row, so its
 * callers must ask for exactly the values the header declares. The text reader holds one line at a
 * time and can notice short and long rows.
 */
#include "formats/ply_rows.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "formats/text_numbers.h"

namespace qobemu {
namespace {

constexpr std::size_t kRowChunkBytes = 64 * 1024;

class BinaryRows : public PlyRows {
public:
    // The floor of 8 bytes lets the widest scalar fit in the buffer whole, however few bytes the
    // rows have.
    BinaryRows(std::FILE* file, bool big_endian, std::size_t row_bytes)
        : file_(file),
          big_endian_(big_endian),
          buffer_(std::max<std::size_t>(8, std::min(kRowChunkBytes, row_bytes))) {}

    Read start_row() override { return Read::Value; }

    Read value(PlyScalar type, double* value) override {
        const unsigned char* bytes = take(ply_scalar_bytes(type));
        if (bytes == nullptr) return Read::End;
        *value = ply_decode(bytes, type, big_endian_);
        return Read::Value;
    }

    bool row_finished() override { return true; }

    bool skip_rows(const PlyElement& element) override {
        // The caller has checked count * stride against the size of the file.
        unsigned long long bytes = element.count * element.stride;
        // The stream already stands past the buffered bytes, so those are skipped first and only
        // the rest by seeking: skipping 1000 bytes with 300 buffered seeks 700.
        const std::size_t buffered = std::min<unsigned long long>(bytes, filled_ - position_);
        position_ += buffered;
        bytes -= buffered;
        while (bytes > 0) {
            // fseek takes a long, which may have 32 bits, so far skips go in steps of 1 GiB.
            const long step = long(std::min<unsigned long long>(bytes, 1ull << 30));
            if (std::fseek(file_, step, SEEK_CUR) != 0) return false;
            bytes -= step;
        }
        return true;
    }

private:
    // The next n bytes (at most 8), or null when the file ends first.
    const unsigned char* take(std::size_t n) {
        // A value can straddle two chunks: with 3 of its 8 bytes left, those move to the front and
        // fread fills in behind them. Pointers returned earlier no longer hold their value after
        // that.
        if (filled_ - position_ < n) {
            const std::size_t kept = filled_ - position_;
            std::memmove(buffer_.data(), buffer_.data() + position_, kept);
            filled_ = kept + std::fread(buffer_.data() + kept, 1, buffer_.size() - kept, file_);
            position_ = 0;
            if (filled_ < n) return nullptr;
        }
        const unsigned char* bytes = buffer_.data() + position_;
        position_ += n;
        return bytes;
    }

    std::FILE* file_;
    bool big_endian_;
    std::vector<unsigned char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

class AsciiRows : public PlyRows {
public:
    explicit AsciiRows(std::FILE* file) : file_(file) {}

    Read start_row() override {
        bool too_long = false;
        if (!read_ply_line(file_, line_, &too_long)) return too_long ? Read::TooLong : Read::End;
        cursor_ = line_;
        return Read::Value;
    }

    Read value(PlyScalar type, double* value) override {
        // An empty word means that the line is used up, so End here says nothing about the file.
        const std::string_view word = next_word();
        if (word.empty()) return Read::End;
        if (!ply_scalar_is_integer(type))
            return parse_real(word, value) ? Read::Value : Read::NotANumber;
        long long integer = 0;
        if (!parse_integer(word, &integer)) return Read::NotANumber;
        *value = double(integer);
        return Read::Value;
    }

    bool row_finished() override { return next_word().empty(); }

    bool skip_rows(const PlyElement& element) override {
        for (unsigned long long row = 0; row < element.count; ++row) {
            if (start_row() != Read::Value) return false;
        }
        return true;
    }

private:
    // The cursor stays on the terminating zero, so further calls keep returning an empty word. The
    // view points into line_ and lasts until the next start_row().
    std::string_view next_word() {
        while (*cursor_ == ' ' || *cursor_ == '\t') ++cursor_;
        const char* start = cursor_;
        while (*cursor_ != '\0' && *cursor_ != ' ' && *cursor_ != '\t') ++cursor_;
        return std::string_view(start, std::size_t(cursor_ - start));
    }

    std::FILE* file_;
    char line_[kMaxPlyLineBytes] = {};
    const char* cursor_ = line_;
};

}  // namespace

std::unique_ptr<PlyRows> ply_rows(std::FILE* file, PlyFormat format, std::size_t row_bytes) {
    if (format == PlyFormat::Ascii) return std::make_unique<AsciiRows>(file);
    return std::make_unique<BinaryRows>(file, format == PlyFormat::BinaryBigEndian, row_bytes);
}

}  // namespace qobemu
