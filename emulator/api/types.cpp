// The texts and pixel sizes of the image and point-map types.
#include <string>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "core/names.h"
#include "store/store.h"
#include "QOB/QOB.h"

using namespace qobemu;

// Turns image and point map types into text and gives an image type's bytes per pixel. Names come
// from value and text pairs listed at each call, so a new enum value needs its pair added here.
const char* QOB::ImageType::ToString(Enum type) {
    Call call("ImageType::ToString", Args().integer(type));
    return call.result(name_of("ImageType::ToString", "image type", type,
                               {{None, "None"}, {Mono8, "Mono8"}, {RGB8, "RGB8"}, {BGR8, "BGR8"}}));
}

std::size_t QOB::ImageType::GetPixelSize(Enum type) {
    Call call("ImageType::GetPixelSize", Args().integer(type));
    // None is exempt because a size of 0 is a proper answer for it. For any other value 0 means
    // the type is unknown; the error is set and 0 is still returned.
    if (type != None && pixel_bytes(type) == 0) {
        fail(kInvalidArgument,
             "ImageType::GetPixelSize: " + std::to_string(type) + " is no image type");
    }
    return call.result(pixel_bytes(type));
}

const char* QOB::PointMapType::ToString(Enum type) {
    Call call("PointMapType::ToString", Args().integer(type));
    return call.result(
        name_of("PointMapType::ToString", "point map type", type,
                {{None, "None"}, {PointsOnly, "PointsOnly"}, {PointsNormals, "PointsNormals"}}));
}
