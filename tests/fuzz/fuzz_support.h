// What the fuzz targets share: the input as a file the loaders can open, and checks that stop the
// fuzzer (keeping the input) when a loader breaks its promises without crashing.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/last_error.h"

namespace fuzz {

// Stops the run with a message; libFuzzer reports it as a crash and saves the input.
[[noreturn]] inline void broken(const std::string& what) {
    std::fprintf(stderr, "broken promise: %s\n", what.c_str());
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) broken(what);
}

// A refusal must carry a negative code and a message that names the operation.
inline void require_refusal(const char* operation) {
    const int code = qobemu::error_code();
    const std::string message = qobemu::error_message() ? qobemu::error_message() : "";
    if (code >= 0) broken(std::string(operation) + " failed with code " + std::to_string(code));
    if (message.rfind(std::string(operation) + ": ", 0) != 0) {
        broken(std::string(operation) + " failed with the message '" + message + "'");
    }
}

// Keeps a value computed from a loader's output, so reading every byte of it is not optimised away.
template <class T>
void keep(T value) {
    static volatile T sink;
    sink = value;
}

// The fuzz input as a regular file, reopened by name as the loaders do; one file for the whole
// run, rewritten for each input. Without an extension it lives in memory (a memfd, named through
// /proc/self/fd). Readers that pick the format by the name's extension get a file named
// "input<extension>" in a folder of its own instead, in memory too where /dev/shm is (a file on
// disk that is cut to nothing and rewritten is flushed to the disk at every close: 2.7 ms per input
// on ext4 here, against 5 us in memory), else under $TMPDIR. The folder is removed when the run
// ends; a run stopped by a failure leaves it behind (qob-fuzz-input-*, a few kB).
class InputFile {
public:
    explicit InputFile(const std::string& extension = "") {
        if (extension.empty()) {
            fd_ = memfd_create("fuzz-input", 0);
            if (fd_ < 0) broken("memfd_create failed");
            name_ = "/proc/self/fd/" + std::to_string(fd_);
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        const bool shm = access("/dev/shm", W_OK | X_OK) == 0;
        folder_ = std::string(shm           ? "/dev/shm"
                              : tmp && *tmp ? tmp
                                            : "/tmp") +
                  "/qob-fuzz-input-XXXXXX";
        if (mkdtemp(&folder_[0]) == nullptr) broken("mkdtemp failed for " + folder_);
        name_ = folder_ + "/input" + extension;
        fd_ = open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) broken("cannot create " + name_);
    }
    ~InputFile() {
        close(fd_);
        if (!folder_.empty()) {
            unlink(name_.c_str());
            rmdir(folder_.c_str());
        }
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const char* hold(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) broken("ftruncate failed");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
            if (n <= 0) broken("pwrite failed");
            done += std::size_t(n);
        }
        return name_.c_str();
    }

private:
    int fd_ = -1;
    std::string folder_;  // of a named file, removed with it
    std::string name_;
};

inline InputFile& input_file() {
    static InputFile file;
    return file;
}

}  // namespace fuzz
