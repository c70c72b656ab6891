// Buffer-protocol views of the data classes: windows on SDK memory, built fresh at each export
// from the SDK's current size and data pointer, always writable, with the GIL held.
//
// A null data pointer behind a non-empty size never becomes a view over null memory: it gives an
// empty view instead (an image: the empty image view; a map or NormalData: the usual format and
// number of dimensions with width and height 0). NumPy swallows buffer errors and would wrap the
// object in a 0-d object array, so an empty float64 array is the clearer answer there.
#pragma once

#include <pybind11/pybind11.h>

#include "QOB/QOB.h"

namespace pyqob {

namespace py = pybind11;

// float64 values, channels per pixel: (H, W) for one channel, (H, W, channels) otherwise.
py::buffer_info float64_view(double* data, const QOB::Size& size, py::ssize_t channels);

// uint8 pixels: the empty image view for width 0, height 0, type None or a value that is no
// image type (without asking for the data pointer); (H, W) for Mono8; (H, W, 3) for BGR8 and
// RGB8, the byte count ImageTypeGetPixelSize reports.
py::buffer_info image_view(const QOB::Image& image);

}  // namespace pyqob
