// TestAccuracy: a circle grid of known spacing measured in one image and its point map.
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "common/arrays.h"
#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"
#include "tools/float_lists.h"

namespace pyqob {
namespace {

using FloatList = std::vector<float>;
using Report = std::tuple<int, FloatList, FloatList, float, float>;

// Reaches Python as MemoryError with this text.
class CountsRefused : public std::bad_alloc {
public:
    explicit CountsRefused(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// The most values the two result lists may hold together. A real circle grid has a few hundred
// circles; counts far beyond that are a mistake, and honouring them would allocate gigabytes and
// get the process killed instead of raising.
constexpr std::int64_t kMaxStoredValues = std::int64_t(1) << 26;

// Counts whose storage would be negative, too large for the SDK's 32-bit counts, or larger than
// the module allows, are refused before anything is allocated.
void check_counts(int a, int b) {
    const std::int64_t n = std::int64_t(a) * b;
    const std::string circles =
        "TestAccuracy: " + std::to_string(a) + " x " + std::to_string(b) + " circles need ";
    if (n < 0) throw CountsRefused(circles + "a negative amount of storage");
    // 3·n itself could pass int64 for counts near the int32 limits
    if (n > INT_MAX / 3) throw CountsRefused(circles + "more storage than the SDK can count");
    if (5 * n > kMaxStoredValues) {
        throw CountsRefused(circles + std::to_string(5 * n) + " values of storage; at most " +
                            std::to_string(kMaxStoredValues) + " are allowed");
    }
}

// Runs without the GIL. The storage is the result: 2·a·b and 3·a·b values, zero where the SDK
// writes nothing, none (null pointers) when a·b is 0.
Report run_test(const QOB::Image& image, const QOB::PointMap& point_map, const float* intrinsics,
                const float* distortion, int a, int b, float value) {
    check_counts(a, b);
    const std::int64_t n = std::int64_t(a) * b;
    FloatList pairs(static_cast<std::size_t>(2 * n), 0.0f);
    FloatList triples(static_cast<std::size_t>(3 * n), 0.0f);
    float first = 0.0f;
    float second = 0.0f;
    const int code = QOB::TestAccuracy(image, point_map, intrinsics, distortion, a, b, value,
                                       n == 0 ? nullptr : pairs.data(),
                                       n == 0 ? nullptr : triples.data(), first, second);
    return {code, std::move(pairs), std::move(triples), first, second};
}

Report test_accuracy(const QOB::Image& image, const QOB::PointMap& point_map, int a, int b,
                     float value) {
    return without_gil([&] { return run_test(image, point_map, nullptr, nullptr, a, b, value); });
}

// The two lists are the intrinsics (9) and distortion (5) of the camera that took the image.
Report test_accuracy_with_camera(const QOB::Image& image, const QOB::PointMap& point_map,
                                 const FloatList& intrinsics, const FloatList& distortion, int a,
                                 int b, float value) {
    const float* K = list_values("TestAccuracy", "intrinsic", intrinsics, kIntrinsicValues);
    const float* dist = list_values("TestAccuracy", "distortion", distortion, kDistortionValues);
    return without_gil([&] { return run_test(image, point_map, K, dist, a, b, value); });
}

}  // namespace

void registerTestAccuracy(py::module_& m) { m.def("TestAccuracy", &test_accuracy); }

void registerTestAccuracyWithCamera(py::module_& m) {
    m.def("TestAccuracy", &test_accuracy_with_camera);
}

}  // namespace pyqob
