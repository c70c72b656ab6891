// The texts and pixel sizes of the image and point-map types.
#include <string>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "data/store.h"
#include "sdk/QOB.h"

using namespace qobemu;

namespace {

const char* unknown_type(const char* operation, unsigned value) {
    fail(kInvalidArgument, std::string(operation) + ": " + std::to_string(value) + " is no type");
    return nullptr;
}

}  // namespace

const char* QOB::ImageType::ToString(Enum type) {
    Call call("ImageType::ToString", Args().integer(type));
    const char* text = nullptr;
    switch (type) {
        case None: text = "None"; break;
        case Mono8: text = "Mono8"; break;
        case RGB8: text = "RGB8"; break;
        case BGR8: text = "BGR8"; break;
        default: text = unknown_type("ImageType::ToString", type);
    }
    return call.result(text);
}

std::size_t QOB::ImageType::GetPixelSize(Enum type) {
    Call call("ImageType::GetPixelSize", Args().integer(type));
    if (type != None && pixel_bytes(type) == 0) unknown_type("ImageType::GetPixelSize", type);
    return call.result(pixel_bytes(type));
}

const char* QOB::PointMapType::ToString(Enum type) {
    Call call("PointMapType::ToString", Args().integer(type));
    const char* text = nullptr;
    switch (type) {
        case None: text = "None"; break;
        case PointsOnly: text = "PointsOnly"; break;
        case PointsNormals: text = "PointsNormals"; break;
        default: text = unknown_type("PointMapType::ToString", type);
    }
    return call.result(text);
}
