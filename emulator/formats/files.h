// Reading and writing the files of images and maps.
//
// Failures set the last error as "Operation: 'file name': reason". Output goes to a temporary
// file in the target's folder that is renamed over the target only once it is complete, so a
// failed or interrupted save never leaves a partial file that looks finished.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "core/last_error.h"

namespace qobemu {

// The longest header a reader takes (PLY, .npy): ours are a few dozen bytes to a few hundred, so
// anything this long is not one.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// Sets the last error for a file operation and returns false.
bool file_fail(int code, const char* operation, const char* name, const std::string& reason);

// A regular file opened for reading.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with the last error set for a null name, a missing file, a directory or another
    // file that cannot be read.
    bool open(const char* operation, const char* name);
    // The same without touching the last error: false with the error code it would set and the
    // reason alone ("No such file or directory", "is a directory").
    bool open(const char* name, int* code, std::string* why);
    std::size_t size() const { return size_; }
    std::FILE* stream() const { return file_; }
    // Reads exactly n bytes; false at the end of the file or on a read error.
    bool read(void* data, std::size_t n);
    // Reads the whole file, refusing files larger than max_bytes.
    bool read_all(std::size_t max_bytes, std::string* bytes);

private:
    const char* operation_ = "";
    const char* name_ = "";
    std::FILE* file_ = nullptr;
    std::size_t size_ = 0;
};

// A file written under a temporary name and moved into place by commit().
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const char* operation, const char* name);
    bool write(const void* data, std::size_t n);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    // Flushes, closes and renames the file into place; false with the last error set on any
    // earlier or current write failure.
    bool commit();

private:
    bool failed(const std::string& reason);
    const char* operation_ = "";
    std::string name_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool error_ = false;
    bool committed_ = false;
};

// Writes bytes as the whole content of name.
bool write_whole_file(const char* operation, const char* name, const std::string& bytes);

// Saves a file: encode(&bytes) produces its content or sets the last error.
template <class Encode>
bool save_encoded(const char* operation, const char* name, Encode&& encode) {
    if (name == nullptr) return fail(kInvalidArgument, std::string(operation) + ": no file name");
    std::string bytes;
    return encode(&bytes) && write_whole_file(operation, name, bytes);
}

// The lower-case extension of a file name including its dot (".png"), or "".
std::string extension_of(const char* name);

}  // namespace qobemu
