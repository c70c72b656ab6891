/*
 * Prepares a stored image for the marker detector and runs it. The family is checked first, then
 * the pixels are copied and put in the detector's channel order, and the search runs on that copy.
 */
#include "tools/image_markers.h"

#include <string>
#include <utility>

#include "core/errors.h"
#include "core/last_error.h"

namespace qobemu::vision {

MarkerFamily family_of(const QOB::CodedCircleMarkerType& type) {
    MarkerFamily family;
    family.N = type.N;
    family.r1_to_r0 = type.r1_to_r0_ratio;
    family.r2_to_r0 = type.r2_to_r0_ratio;
    return family;
}

bool detector_copy(const char* operation, ImageObject& image, ImageCopy* copy, int* channels) {
    if (!copy_of(operation, image, copy)) return false;
    *channels = copy->type == QOB::ImageType::Mono8 ? 1 : 3;
    // The swap changes only the copy, never the stored image. Types other than Mono8 and RGB8 pass
    // as three channels in the order they have.
    if (copy->type == QOB::ImageType::RGB8) {
        // The detector reads three channels as B, G, R.
        for (std::size_t i = 0; i + 2 < copy->pixels.size(); i += 3) {
            std::swap(copy->pixels[i], copy->pixels[i + 2]);
        }
    }
    return true;
}

bool detect_in_image(const char* operation, ImageObject& image,
                     const QOB::CodedCircleMarkerType& type, std::vector<MarkerDetection>* found) {
    std::string why;
    const MarkerFamily family = family_of(type);
    if (!check_family(family, &why))
        return fail(kInvalidArgument, std::string(operation) + ": " + why);
    ImageCopy copy;
    int channels = 0;
    if (!detector_copy(operation, image, &copy, &channels)) return false;
    // An empty image counts as success and leaves found untouched.
    if (copy.size.width <= 0 || copy.size.height <= 0) return true;  // nothing to search
    // Rows are taken as packed: a three-channel image 640 pixels wide has a stride of 1920 bytes.
    if (!detect_markers(copy.pixels.data(), copy.size.width, copy.size.height, channels,
                        std::size_t(copy.size.width) * channels, family, found, &why)) {
        return fail(kOutOfMemory, std::string(operation) + ": " + why);
    }
    return true;
}

}  // namespace qobemu::vision
