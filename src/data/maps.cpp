// DepthMap, ConfidenceMap and CorrespondMap. Only the depth map's callables release the GIL.
#include "data/views.h"
#include "common/binding.h"
#include "common/file_names.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

// The confidence and correspondence maps: every callable keeps the GIL.
template <class Map>
void bind_map_holding_gil(py::module_& m, const char* name, py::ssize_t channels) {
    // The template parameter picks the SDK class and channels its values per pixel; the rest of
    // the binding is the same for both maps.
    py::class_<Map>(m, name, py::buffer_protocol())
        .def(py::init<>())
        .def("IsValid", method(&Map::IsValid))
        .def("GetSize", method(&Map::GetSize))
        .def_buffer([channels](const Map& map) {
            // The lambda captures channels by value because it is stored with the class and runs
            // long after this function has returned.
            const QOB::Size size = map.GetSize();
            return float64_view(map.GetDataPtr(), size, channels);
        });
}

}  // namespace

void registerDepthMap(py::module_& m) {
    py::class_<QOB::DepthMap>(m, "DepthMap", py::buffer_protocol())
        .def(py::init<>(), release_gil())
        .def("IsValid", method(&QOB::DepthMap::IsValid), release_gil())
        .def("GetSize", method(&QOB::DepthMap::GetSize), release_gil())
        .def("SaveDepthMap", file_method(&QOB::DepthMap::SaveDepthMap), release_gil())
        .def_buffer([](const QOB::DepthMap& map) {
            // Size and pointer are read again at each export, so a new array follows the map's
            // present state, while one made earlier keeps the shape it got.
            const QOB::Size size = map.GetSize();
            return float64_view(map.GetDataPtr(), size, 1);
        });
}

void registerConfidenceMap(py::module_& m) {
    // One value per pixel gives a two-dimensional (H, W) array.
    bind_map_holding_gil<QOB::ConfidenceMap>(m, "ConfidenceMap", 1);
}

void registerCorrespondMap(py::module_& m) {
    // Two values per pixel add a third axis: a map 4 wide and 3 high is seen as (3, 4, 2) with
    // strides of 64, 16 and 8 bytes.
    bind_map_holding_gil<QOB::CorrespondMap>(m, "CorrespondMap", 2);
}

}  // namespace pyqob
