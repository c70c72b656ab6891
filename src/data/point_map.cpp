// The point-map functions, the PointMap class and the NormalData record.
#include "data/normal_data.h"
#include "data/views.h"
#include "common/binding.h"
#include "common/file_names.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {

void registerPointMapTypeToString(py::module_& m) {
    // A null text becomes None.
    m.def("PointMapTypeToString", &QOB::PointMapType::ToString, release_gil());
}

void registerPointMapCreate(py::module_& m) {
    // The SDK always allocates the points itself here.
    m.def(
        "PointMapCreate",
        [](QOB::PointMapType::Enum type, QOB::Size size) {
            return QOB::PointMap::Create(type, size, nullptr, true);
        },
        release_gil());
}

void registerPointMapDestroy(py::module_& m) {
    // Unlike ImageDestroy, the second argument is fixed at true and not offered to Python.
    // PointMap.Destroy below makes the same call.
    m.def(
        "PointMapDestroy", [](QOB::PointMap map) { QOB::PointMap::Destroy(map, true); },
        release_gil());
}

// Points are exposed to NumPy through the buffer callback at the end, normals through the separate
// NormalData record that GetNormalDataPtr returns.
void registerPointMap(py::module_& m) {
    py::class_<QOB::PointMap>(m, "PointMap", py::buffer_protocol())
        .def(py::init<>(), release_gil())
        .def_static(
            "CreateFromFile",
            [](FileName name, QOB::Size size, QOB::PointMapUnit::Enum unit) {
                return QOB::PointMap::CreateFromFile(name.text, size, unit);
            },
            release_gil())
        .def_static(
            "Destroy", [](QOB::PointMap map) { QOB::PointMap::Destroy(map, true); }, release_gil())
        .def("IsValid", method(&QOB::PointMap::IsValid), release_gil())
        .def("GetSize", method(&QOB::PointMap::GetSize), release_gil())
        .def("Clone", method(&QOB::PointMap::Clone), release_gil())
        .def("GetNormalDataPtr",
             [](const QOB::PointMap& self) {
                 // The handle is copied before the GIL goes, then the SDK is asked twice for the
                 // normal pointer: valid follows the first answer, normals holds the second.
                 const QOB::PointMap map = self;
                 // A local guard replaces release_gil() because the copy above needs the GIL.
                 // Locals are destroyed in reverse order, so the GIL is taken back before map is
                 // destroyed and before the record becomes a Python object.
                 py::gil_scoped_release release;
                 NormalData record;
                 // Only the null test of this answer is kept; the pointer that the buffer view
                 // will use is fetched again below.
                 record.valid = map.GetNormalDataPtr() != nullptr;
                 // The size is stored with the pointer, so the record goes on describing this
                 // moment and does not follow later changes to the point map.
                 record.size = map.GetSize();
                 record.normals = map.GetNormalDataPtr();
                 return record;
             })
        .def(
            "Save",
            [](const QOB::PointMap& self, FileName filename, QOB::PointMapUnit::Enum unit,
               bool isBinary) {
                // The SDK's Save is called with an image argument in both bindings; here a
                // default-constructed Image fills that place.
                const QOB::Image no_image;
                return self.Save(filename.text, unit, isBinary, no_image);
            },
            py::arg("filename"), py::arg("unit") = QOB::PointMapUnit::Millimeter,
            py::arg("isBinary") = true, release_gil())
        .def(
            "SaveWithImage",
            [](const QOB::PointMap& self, FileName filename, const QOB::Image& image,
               QOB::PointMapUnit::Enum unit, bool isBinary) {
                // The call guard covers the whole lambda, so this copy is made with the GIL
                // already released, unlike the one in GetNormalDataPtr.
                const QOB::Image copy = image;
                return self.Save(filename.text, unit, isBinary, copy);
            },
            py::arg("filename"), py::arg("image"), py::arg("unit") = QOB::PointMapUnit::Millimeter,
            py::arg("isBinary") = true, release_gil())
        .def_buffer([](const QOB::PointMap& map) {
            const QOB::Size size = map.GetSize();
            // Three doubles per point: a map 4 wide and 3 high becomes a (3, 4, 3) array whose
            // rows are 96 bytes apart.
            return float64_view(map.GetPointDataPtr(), size, 3);
        });
}

// These callables read only the stored fields and do not go back to the SDK. The view depends on
// normals alone, not on valid: a record made from Python has a null pointer there and yields an
// empty array of shape (0, 0, 3).
void registerNormalData(py::module_& m) {
    py::class_<NormalData>(m, "NormalData", py::buffer_protocol())
        .def(py::init<>(), release_gil())
        .def(
            "IsValid", [](const NormalData& self) { return self.valid; }, release_gil())
        .def(
            "GetSize", [](const NormalData& self) { return self.size; }, release_gil())
        .def_buffer(
            [](const NormalData& self) { return float64_view(self.normals, self.size, 3); });
}

}  // namespace pyqob
