/*
 * Reads regular files and replaces target files as a whole. A save runs open, write and commit in
 * that order: bytes go to a temporary file beside the target, and only a successful commit renames
 * it. A write failure is remembered, so later writes and the commit refuse, and the destructor
 * then removes the temporary file.
 */
#include "formats/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/last_error.h"
#include "core/printable.h"

namespace qobemu {

bool file_fail(int code, const char* operation, const char* name, const std::string& reason) {
    // File names and reasons may quote the file's bytes; the message must stay UTF-8.
    return fail(code, std::string(operation) + ": '" + printable(name ? name : "") +
                          "': " + printable(reason));
}

InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

bool InputFile::open(const char* operation, const char* name) {
    // The pointers are kept, not copied, so both strings must stay alive until the last read_all,
    // whose messages use them.
    operation_ = operation;
    if (name == nullptr) return fail(kInvalidArgument, std::string(operation) + ": no file name");
    int code = 0;
    std::string why;
    return open(name, &code, &why) || file_fail(code, operation, name, why);
}

bool InputFile::open(const char* name, int* code, std::string* why) {
    name_ = name;
    // Checked before opening: opening a FIFO or a device could block or have effects.
    struct stat info;
    if (::stat(name, &info) != 0) {
        // Saved at once because later library calls may change errno.
        const int error = errno;
        *code = error == ENOENT ? kNotFound : kIoError;
        *why = std::strerror(error);
        return false;
    }
    *code = kIoError;
    if (S_ISDIR(info.st_mode)) {
        *why = "is a directory";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = "is not a regular file";
        return false;
    }
    file_ = std::fopen(name, "rb");
    // Asking the open descriptor again makes size_ describe the file actually opened, even if the
    // name was replaced since the first stat. If this fails, the destructor still closes the
    // stream.
    if (file_ == nullptr || fstat(fileno(file_), &info) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    size_ = static_cast<std::size_t>(info.st_size);
    return true;
}

bool InputFile::read(void* data, std::size_t n) {
    return file_ && std::fread(data, 1, n, file_) == n;
}

bool InputFile::read_all(std::size_t max_bytes, std::string* bytes) {
    // Checked before resizing, so an oversized file costs no memory.
    if (size_ > max_bytes) {
        return file_fail(kOutOfRange, operation_, name_,
                         "is larger than " + std::to_string(max_bytes) + " bytes");
    }
    try {
        bytes->resize(size_);
    } catch (const std::exception&) {
        return file_fail(kOutOfMemory, operation_, name_, "out of memory");
    }
    // A file that shrank after it was opened yields fewer than size_ bytes and is reported here.
    if (!read(bytes->data(), size_)) {
        return file_fail(kIoError, operation_, name_, "could not be read to its end");
    }
    return true;
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
}

bool OutputFile::failed(const std::string& reason) {
    // Once set, this makes write and commit return false without replacing the first error
    // message.
    error_ = true;
    return file_fail(kIoError, operation_, name_.c_str(), reason);
}

bool OutputFile::open(const char* operation, const char* name) {
    operation_ = operation;
    if (name == nullptr) return fail(kInvalidArgument, std::string(operation) + ": no file name");
    name_ = name;
    if (name_.empty()) return fail(kInvalidArgument, std::string(operation) + ": empty file name");
    struct stat info;
    if (::stat(name, &info) == 0 && S_ISDIR(info.st_mode)) return failed("is a directory");
    // A name unique within this process and among processes: pid plus a counter.
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = name_ + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1));
        // O_EXCL makes creation fail when the name exists, so another file is never overwritten;
        // EEXIST leads to the next counter value.
        const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file_ = ::fdopen(fd, "wb");
            if (file_ == nullptr) {
                ::close(fd);
                return failed(std::string("cannot write: ") + std::strerror(errno));
            }
            return true;
        }
        if (errno != EEXIST) {
            const int error = errno;
            // No file was created under this name, so it is cleared to keep the destructor from
            // unlinking it.
            temporary_.clear();
            return failed(std::string("cannot write: ") + std::strerror(error));
        }
    }
    temporary_.clear();
    return failed("cannot write: no free temporary name");
}

bool OutputFile::write(const void* data, std::size_t n) {
    if (error_ || file_ == nullptr) return false;
    if (n != 0 && std::fwrite(data, 1, n, file_) != n) {
        return failed(std::string("cannot write: ") + std::strerror(errno));
    }
    return true;
}

bool OutputFile::commit() {
    if (error_ || file_ == nullptr) return false;
    // The data is forced to disk before the rename, so the target's name does not come to point at
    // content still waiting to be written. errno is saved next because fclose may change it.
    const bool flushed = std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0;
    const int error = errno;
    const bool closed = std::fclose(file_) == 0;
    // The stream is gone even if fclose failed; clearing the pointer keeps the destructor from
    // closing it twice.
    file_ = nullptr;
    if (!flushed || !closed) {
        return failed(std::string("cannot write: ") + std::strerror(flushed ? errno : error));
    }
    // Both names are in the same folder, so the rename replaces the target in one step; on failure
    // the old target remains.
    if (::rename(temporary_.c_str(), name_.c_str()) != 0) {
        return failed(std::string("cannot replace: ") + std::strerror(errno));
    }
    committed_ = true;
    return true;
}

bool write_whole_file(const char* operation, const char* name, const std::string& bytes) {
    OutputFile file;
    return file.open(operation, name) && file.write(bytes) && file.commit();
}

std::string extension_of(const char* name) {
    if (name == nullptr) return std::string();
    const char* slash = std::strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    const char* dot = std::strrchr(base, '.');
    // Searching after the last slash ignores dots in folder names. "out.d/shot.PNG" gives ".png",
    // while "out.d/shot" and ".png" give an empty string.
    if (dot == nullptr || dot == base) return std::string();
    std::string extension(dot);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be, hence the unsigned cast.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace qobemu
