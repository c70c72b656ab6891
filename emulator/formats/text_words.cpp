/*
 * Splits a text file into words, reading through a small buffer and counting lines on the way; a
 * NUL byte ends the words for good.
 */
#include "formats/text_words.h"

#include <algorithm>

#include "core/printable.h"

namespace qobemu {
namespace {

constexpr std::size_t kWordChunkBytes = 64 * 1024;
constexpr std::size_t kQuotedBytes = 32;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

TextWords::TextWords(std::FILE* file, std::size_t file_bytes)
    : file_(file), buffer_(std::max<std::size_t>(1, std::min(kWordChunkBytes, file_bytes))) {}

int TextWords::get() {
    if (binary_) return -1;
    if (position_ == filled_) {
        filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        position_ = 0;
        if (filled_ == 0) return -1;
    }
    const int c = static_cast<unsigned char>(buffer_[position_++]);
    if (c == 0) binary_ = true;
    if (c == '\n') ++line_;
    return c == 0 ? -1 : c;
}

bool TextWords::next(std::string_view* word) {
    int c = get();
    while (c >= 0 && is_space(c)) c = get();
    if (c < 0) return false;
    // Taken before the loop, which may read the newline after the word and so advance line_.
    word_line_ = line_;
    word_.clear();
    while (c >= 0 && !is_space(c)) {
        // Bytes beyond the limit are read but dropped, so a huge word costs no memory and the next
        // one still starts in the right place.
        if (word_.size() < kMaxWordBytes) word_ += static_cast<char>(c);
        c = get();
    }
    // The separator is already read here. If it was the newline, skip_line() must do nothing, or
    // it would swallow the line after the word's own.
    ended_line_ = c == '\n';
    *word = word_;
    return true;
}

void TextWords::skip_line() {
    if (ended_line_) return;
    int c = get();
    while (c >= 0 && c != '\n') c = get();
}

std::string quoted_word(std::string_view word) {
    const bool cut = word.size() > kQuotedBytes;
    return "'" + printable(std::string(word.substr(0, kQuotedBytes))) + (cut ? "...'" : "'");
}

}  // namespace qobemu
