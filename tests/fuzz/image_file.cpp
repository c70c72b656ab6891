// Image files (PNG, BMP, JPEG, told apart by their content) as Image::CreateFromFile reads them.
#include <cstdint>

#include "formats/image_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* operation = "Image::CreateFromFile";
    const char* name = fuzz::input_file().hold(data, size);
    const auto image = qobemu::load_image(operation, name);
    if (!image) {
        fuzz::require_refusal(operation);
        return 0;
    }
    fuzz::require(image->size.width > 0 && image->size.height > 0, "an image without pixels");
    fuzz::require(image->type == QOB::ImageType::Mono8 || image->type == QOB::ImageType::BGR8,
                  "an image of neither Mono8 nor BGR8");
    fuzz::require(image->capacity == image->bytes() && image->pixels != nullptr,
                  "an image whose storage does not match its size");
    // Reads every byte, so a short buffer shows.
    unsigned sum = 0;
    for (std::size_t i = 0; i < image->bytes(); ++i) sum += image->pixels[i];
    fuzz::keep(sum);
    return 0;
}
