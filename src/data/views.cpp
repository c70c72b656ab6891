/*
 * Describes SDK memory as pybind11 buffers that NumPy can wrap without copying. The map, point and
 * normal classes pass pointer, size and channel count to float64_view, while image_view takes the
 * image itself and derives the layout from its type. Both assume tightly packed rows, compute
 * strides from the width, and pass false for read-only, so writes from Python land in the SDK's
 * memory.
 */
#include "data/views.h"

#include <string>

namespace pyqob {

py::buffer_info float64_view(double* data, const QOB::Size& size, py::ssize_t channels) {
    // No data behind a non-empty size: the same layout with no elements.
    const bool none = data == nullptr;
    // Width and height both drop to 0 on a null pointer, but the channel count stays, so callers
    // still see the expected number of dimensions.
    const py::ssize_t w = none ? 0 : size.width;
    const py::ssize_t h = none ? 0 : size.height;
    const py::ssize_t item = sizeof(double);
    // One channel drops the last axis altogether, giving (H, W) and not (H, W, 1).
    if (channels == 1) {
        return py::buffer_info(data, item, py::format_descriptor<double>::format(), 2, {h, w},
                               {item * w, item}, false);
    }
    // Strides run from row to pixel to value: with 3 channels and width 640 they are 15360, 24 and
    // 8 bytes.
    return py::buffer_info(data, item, py::format_descriptor<double>::format(), 3, {h, w, channels},
                           {item * channels * w, item * channels, item}, false);
}

py::buffer_info image_view(const QOB::Image& image) {
    const QOB::Size size = image.GetSize();
    const QOB::ImageType::Enum type = image.GetType();
    if (size.width == 0 || size.height == 0 || type == QOB::ImageType::None) {
        return py::buffer_info();
    }
    // A type value that is no image type has no known layout: nothing to show.
    if (type != QOB::ImageType::Mono8 && type != QOB::ImageType::BGR8 &&
        type != QOB::ImageType::RGB8) {
        return py::buffer_info();
    }
    // The pointer is requested only once size and type are known to describe a supported layout.
    auto* data = image.GetDataPtr();
    if (data == nullptr) return py::buffer_info();
    const py::ssize_t w = size.width;
    const py::ssize_t h = size.height;
    const std::string format = py::format_descriptor<unsigned char>::format();
    const py::ssize_t one = 1;
    if (type == QOB::ImageType::Mono8) {
        return py::buffer_info(data, one, format, 2, {h, w}, {w, one}, false);
    }
    const py::ssize_t n = 3;
    // BGR8 and RGB8 share this layout, and the channels keep their stored order. At width 640 the
    // strides are 1920, 3 and 1 bytes.
    return py::buffer_info(data, one, format, 3, {h, w, n}, {n * w, n, one}, false);
}

}  // namespace pyqob
