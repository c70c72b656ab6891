// The words of a text file, read in chunks so that a file of hundreds of megabytes (an ASCII STL
// of a million triangles) is never held whole.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qobemu {

class TextWords {
public:
    // Words longer than this are cut there (no word of a mesh file is longer; the reader then
    // fails to recognise it).
    static constexpr std::size_t kMaxWordBytes = 256;

    // file_bytes: the size of the file, which bounds the buffer.
    TextWords(std::FILE* file, std::size_t file_bytes);

    // The next word, valid until the next call; false at the end of the file or at a NUL byte,
    // which no text file holds (binary() then says so).
    bool next(std::string_view* word);
    // Skips the rest of the current line (after "solid", the name of the solid).
    void skip_line();
    // The line of the last word, from 1.
    std::size_t line() const { return word_line_; }
    bool binary() const { return binary_; }

private:
    // The next byte, or -1 at the end of the file or at a NUL byte.
    int get();

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    std::string word_;
    std::size_t line_ = 1;
    std::size_t word_line_ = 0;
    bool ended_line_ = false;  // the last word ended its line
    bool binary_ = false;
};

// A word of the file as a message quotes it: escaped and shortened to a few dozen bytes.
std::string quoted_word(std::string_view word);

}  // namespace qobemu
