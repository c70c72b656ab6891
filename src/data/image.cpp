// The image functions and the Image class.
#include "data/views.h"
#include "common/binding.h"
#include "common/file_names.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {

void registerImageTypeToString(py::module_& m) {
    // A null text becomes None.
    m.def("ImageTypeToString", &QOB::ImageType::ToString, release_gil());
}

void registerImageTypeGetPixelSize(py::module_& m) {
    m.def("ImageTypeGetPixelSize", &QOB::ImageType::GetPixelSize, release_gil());
}

void registerImageCreate(py::module_& m) {
    // The SDK always allocates the pixels itself here.
    m.def(
        "ImageCreate",
        [](QOB::ImageType::Enum type, QOB::Size size) {
            return QOB::Image::Create(type, size, nullptr, true);
        },
        release_gil());
}

// The caller chooses no_reuse here, with true when it is left out; Image.Destroy below always
// passes true. The image is taken by value, so None is refused with TypeError before the SDK is
// called.
void registerImageDestroy(py::module_& m) {
    m.def(
        "ImageDestroy", [](QOB::Image img, bool no_reuse) { QOB::Image::Destroy(img, no_reuse); },
        py::arg("img"), py::arg("no_reuse") = true, "Destroy the image", release_gil());
}

// Member functions go through method() or file_method() so that None as self is refused; the
// static ones have no self and use plain lambdas. The buffer callback has no GIL guard, because
// Python calls it through the buffer protocol and it builds its result with the GIL held.
void registerImage(py::module_& m) {
    // The buffer_protocol() tag is required by def_buffer below; without it pybind11 fails at
    // registration.
    py::class_<QOB::Image>(m, "Image", py::buffer_protocol())
        .def(py::init<>(), release_gil())
        .def_static(
            "CreateFromFile", [](FileName name) { return QOB::Image::CreateFromFile(name.text); },
            release_gil())
        .def_static(
            "Destroy", [](QOB::Image image) { QOB::Image::Destroy(image, true); }, release_gil())
        .def("IsValid", method(&QOB::Image::IsValid), release_gil())
        .def("GetSize", method(&QOB::Image::GetSize), release_gil())
        .def("SaveImage", file_method(&QOB::Image::SaveImage), release_gil())
        .def("GetType", method(&QOB::Image::GetType), release_gil())
        .def("Clone", method(&QOB::Image::Clone), release_gil())
        .def_buffer(&image_view);
}

}  // namespace pyqob
