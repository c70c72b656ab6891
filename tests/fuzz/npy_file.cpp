// NumPy .npy files as a replay device reads its depth maps: the input is read as the depth file of
// a recording of the largest camera, and parsed again with a bound of a few values; what is
// accepted must write out as a depth map and read back bit for bit.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/depth_files.h"
#include "formats/npy.h"
#include "devices/config.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kLargest =
    std::size_t(qobemu::devices::kMaxResolution) * std::size_t(qobemu::devices::kMaxResolution);
constexpr std::size_t kFew = 16;

bool same_values(const qobemu::NpyMatrix& a, const qobemu::NpyMatrix& b) {
    return a.rows == b.rows && a.cols == b.cols && a.values.size() == b.values.size() &&
           (a.values.empty() ||
            std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The name the recording loader gives its reads.
    const char* operation = "replay";
    const char* name = fuzz::input_file().hold(data, size);
    qobemu::NpyMatrix matrix;
    if (!qobemu::read_npy(operation, name, kLargest, &matrix)) {
        fuzz::require_refusal(operation);
        return 0;
    }
    const std::size_t count = matrix.values.size();
    fuzz::require(count == matrix.rows * matrix.cols && count <= kLargest,
                  "a matrix whose values do not match its shape");

    // The bound is the only difference: a small matrix reads the same, a large one is refused.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    qobemu::NpyMatrix few;
    std::string why;
    if (qobemu::parse_npy(bytes, kFew, &few, &why)) {
        fuzz::require(count <= kFew && same_values(few, matrix) && few.float32 == matrix.float32,
                      "a matrix that reads otherwise under a smaller bound");
    } else {
        fuzz::require(count > kFew && !why.empty(), "a matrix within the bound refused by it");
    }

    // A depth map's extents are ints; an empty matrix may claim more.
    if (matrix.rows > INT_MAX || matrix.cols > INT_MAX) return 0;
    std::string file;
    fuzz::require(qobemu::encode_depth_map(true, QOB::Size(int(matrix.cols), int(matrix.rows)),
                                           matrix.values.data(), &file),
                  "a depth map that cannot be written");
    qobemu::NpyMatrix again;
    if (!qobemu::parse_npy(file, kLargest, &again, &why)) {
        fuzz::broken("a written depth map does not read back: " + why);
    }
    fuzz::require(same_values(again, matrix) && !again.float32,
                  "a written depth map reads back other values");
    return 0;
}
