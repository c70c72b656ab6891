// Coded circle markers: the two records and DetectCodedCircleMarker over an Image or over the
// pixels of a uint8 array.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "common/arrays.h"
#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

using MarkerType = QOB::CodedCircleMarkerType;
using Marker = QOB::CodedCircleMarker;

// The SDK is given no capacity; it writes into room for this many records.
constexpr int kDetectionCapacity = 1000;

// Runs without the GIL. The records are zeroed before every detection, so whatever count the SDK
// reports, the list holds defined values; a count past the room is clamped to it.
std::vector<Marker> detect(const QOB::Image& image, const MarkerType& type) {
    std::array<Marker, kDetectionCapacity> markers{};
    int count = 0;
    QOB::DetectCodedCircleMarker(image, type, &count, markers.data());
    const int found = std::clamp(count, 0, kDetectionCapacity);
    return std::vector<Marker>(markers.begin(), markers.begin() + found);
}

std::string shape_text(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// The image an array of pixels stands for: (height, width) or (height, width, 1) grey,
// (height, width, 3) blue, green, red. Anything else would make the SDK read memory the array
// does not hold, or search pixels it does not mean, so it is refused with ValueError before the
// SDK is called.
struct PixelLayout {
    QOB::ImageType::Enum type;
    QOB::Size size;
    py::ssize_t elements;
};

PixelLayout pixel_layout(const py::array& pixels) {
    const auto refuse = [&](const std::string& reason) {
        return py::value_error("DetectCodedCircleMarker: " + reason + "; got shape " +
                               shape_text(pixels));
    };
    const py::ssize_t ndim = pixels.ndim();
    if (ndim < 2 || ndim > 3) {
        throw refuse("the pixels need the shape (height, width) or (height, width, channels)");
    }
    const py::ssize_t channels = ndim == 3 ? pixels.shape(2) : 1;
    if (channels != 1 && channels != 3) {
        throw refuse("the pixels need 1 channel (Mono8) or 3 channels (BGR8)");
    }
    const py::ssize_t height = pixels.shape(0);
    const py::ssize_t width = pixels.shape(1);
    if (height == 0 || width == 0) throw refuse("the pixels hold no image");
    constexpr py::ssize_t kMaxExtent = std::numeric_limits<std::int32_t>::max();
    if (height > kMaxExtent || width > kMaxExtent) throw refuse("the image is too large");
    PixelLayout layout;
    layout.type = channels == 3 ? QOB::ImageType::BGR8 : QOB::ImageType::Mono8;
    layout.size.width = static_cast<std::int32_t>(width);
    layout.size.height = static_cast<std::int32_t>(height);
    layout.elements = height * width * channels;
    return layout;
}

std::vector<Marker> detect_in_pixels(const ArrayArg<unsigned char>& pixels,
                                     const MarkerType& type) {
    const PixelLayout layout = pixel_layout(pixels);
    const ArrayInput<unsigned char> input("DetectCodedCircleMarker", pixels, layout.elements);
    // The SDK only reads through the transient image; its Create takes a non-const pointer.
    unsigned char* const data = const_cast<unsigned char*>(input.data());
    return without_gil([&] {
        const QOB::Image transient = QOB::Image::Create(layout.type, layout.size, data, false);
        std::vector<Marker> markers = detect(transient, type);
        // Every call would otherwise leave one SDK image behind, pointing into memory that is
        // about to go.
        QOB::Image::Destroy(transient, true);
        return markers;
    });
}

}  // namespace

void registerCodedCircleMarkerType(py::module_& m) {
    py::class_<MarkerType>(m, "CodedCircleMarkerType")
        .def(py::init<>(), release_gil())
        .def_readwrite("N", &MarkerType::N)
        .def_readwrite("r1_to_r0_ratio", &MarkerType::r1_to_r0_ratio)
        .def_readwrite("r2_to_r0_ratio", &MarkerType::r2_to_r0_ratio);
}

void registerCodedCircleMarker(py::module_& m) {
    py::class_<Marker>(m, "CodedCircleMarker")
        .def(py::init<>(), release_gil())
        .def_readwrite("x", &Marker::x)
        .def_readwrite("y", &Marker::y)
        .def_readwrite("code", &Marker::code);
}

void registerDetectMarkersInImage(py::module_& m) {
    m.def("DetectCodedCircleMarker", &detect, release_gil());
}

void registerDetectMarkersInArray(py::module_& m) {
    // Not under release_gil: the array's buffer is taken and given back with the GIL held.
    m.def("DetectCodedCircleMarker", &detect_in_pixels);
}

}  // namespace pyqob
