// The external 2-D camera: its extrinsic from three board views and the point map it would see.
#include <cstdint>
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
using Extrinsic = std::tuple<bool, std::vector<double>, double>;

// Each view's external image (the "mask") is read as width x height bytes.
py::ssize_t view_bytes(int width, int height) {
    if (width <= 0 || height <= 0) return 0;  // the SDK refuses the size and reads nothing
    return static_cast<py::ssize_t>(std::int64_t(width) * height);
}

QOB::PointMap external_point_map(const QOB::PointMap& point_map, int width, int height,
                                 const FloatList& camera_matrix, const FloatList& distortion,
                                 const FloatList& extrinsic) {
    const char* function = "GetExternalCameraPointMap";
    const float* K = list_values(function, "camera matrix", camera_matrix, kIntrinsicValues);
    const float* dist = list_values(function, "distortion", distortion, kDistortionValues);
    const float* T = list_values(function, "extrinsic", extrinsic, kExtrinsicValues);
    return without_gil(
        [&] { return QOB::GetExternalCameraPointMap(point_map, width, height, K, dist, T); });
}

// Not under release_gil: the masks' buffers are taken and given back with the GIL held.
Extrinsic external_extrinsic(const QOB::Image& image1, const QOB::PointMap& point_map1,
                             const ArrayArg<unsigned char>& mask1, const QOB::Image& image2,
                             const QOB::PointMap& point_map2, const ArrayArg<unsigned char>& mask2,
                             const QOB::Image& image3, const QOB::PointMap& point_map3,
                             const ArrayArg<unsigned char>& mask3, int width, int height,
                             const FloatList& camera_matrix, const FloatList& distortion) {
    const char* function = "GetExternalCameraExtrinsicMatrix";
    const py::ssize_t bytes = view_bytes(width, height);
    const ArrayInput<unsigned char> view1(function, mask1, bytes);
    const ArrayInput<unsigned char> view2(function, mask2, bytes);
    const ArrayInput<unsigned char> view3(function, mask3, bytes);
    const float* K = list_values(function, "camera matrix", camera_matrix, kIntrinsicValues);
    const float* dist = list_values(function, "distortion", distortion, kDistortionValues);
    float extrinsic[kExtrinsicValues] = {};
    double error = 0.0;  // meaningful only on success; 0.0 where the SDK writes nothing
    const int result = without_gil([&] {
        return QOB::GetExternalCameraExtrinsicMatrix(
            image1, point_map1, view1.data(), image2, point_map2, view2.data(), image3, point_map3,
            view3.data(), width, height, K, dist, extrinsic, error);
    });
    return {result != 0, std::vector<double>(extrinsic, extrinsic + kExtrinsicValues), error};
}

}  // namespace

void registerExternalCameraExtrinsicMatrix(py::module_& m) {
    m.def("GetExternalCameraExtrinsicMatrix", &external_extrinsic);
}

void registerExternalCameraPointMap(py::module_& m) {
    // Not under release_gil: the lists are checked with the GIL held.
    m.def("GetExternalCameraPointMap", &external_point_map);
}

}  // namespace pyqob
