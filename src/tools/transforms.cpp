// Rigid transforms between cameras: the one found from coded circle markers, and its application
// to a point map.
#include <tuple>

#include "common/arrays.h"
#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

using Transform = std::tuple<int, py::array_t<double>, py::array_t<double>>;

// Not under release_gil: the result arrays are made with the GIL held, only the SDK call runs
// without it. The storage is zeroed, so what the SDK leaves unwritten comes back as 0.0.
Transform two_camera_transform(const QOB::PointMap& point_map1, const QOB::Image& image1,
                               const QOB::PointMap& point_map2, const QOB::Image& image2,
                               const QOB::CodedCircleMarkerType& type) {
    double rotation[9] = {};
    double translation[3] = {};
    const int code = without_gil([&] {
        return QOB::GetTwoCameraTransformByCodedCircleMarker(point_map1, image1, point_map2, image2,
                                                             type, rotation, translation);
    });
    return {code, float64_result({3, 3}, rotation), float64_result({3}, translation)};
}

// The SDK reads a 3 x 3 matrix row by row and a 3-vector; shorter arrays are refused before it
// runs. Not under release_gil: the buffers are taken and given back with the GIL held.
void transform_point_cloud(const ArrayArg<double>& rotation, const ArrayArg<double>& translation,
                           QOB::PointMap& point_map) {
    const ArrayInput<double> matrix("TransformPointCloud", rotation, 9);
    const ArrayInput<double> vector("TransformPointCloud", translation, 3);
    without_gil([&] { QOB::TransformPointCloud(matrix.data(), vector.data(), point_map); });
}

}  // namespace

void registerTwoCameraTransform(py::module_& m) {
    m.def("GetTwoCameraTransformByCodedCircleMarker", &two_camera_transform);
}

void registerTransformPointCloud(py::module_& m) {
    m.def("TransformPointCloud", &transform_point_cloud);
}

}  // namespace pyqob
