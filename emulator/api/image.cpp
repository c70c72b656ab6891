// QOB::Image: creation over SDK or caller memory, files, clones and destruction.
#include <cstring>
#include <mutex>
#include <string>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "formats/files.h"
#include "formats/image_files.h"
#include "store/store.h"
#include "QOB/QOB.h"
#include "api/stored_objects.h"

using namespace qobemu;

namespace {

// Serves image handles. Creation builds an object on borrowed memory, a seeded buffer, a file or
// another image and registers it with add_image; later methods look the handle up again and hold
// the object by shared pointer while they work. A handle that names nothing gives a default value,
// null or false instead of a result. Clone and GetType take the object's mutex themselves, while
// SaveImage encodes from a copy.
std::shared_ptr<ImageObject> live_image(const char* operation, const QOB::Image& image) {
    return live_object(operation, images(), image, "image");
}

}  // namespace

QOB::Image QOB::Image::Create(ImageType::Enum type, Size size, unsigned char* data, bool own_data) {
    const char* operation = "Image::Create";
    Call call(operation, Args().integer(type).size(size).pointer(data).flag(own_data));
    // A borrowed image is built directly on the caller's memory, so that memory has to remain
    // valid for as long as the image is used.
    if (!own_data) {
        if (data == nullptr) {
            fail(kInvalidArgument,
                 std::string(operation) + ": no memory to borrow (null data with own_data false)");
            return Image();
        }
        return add_image(new_image(operation, type, size, data));
    }
    auto image = new_image(operation, type, size);
    // With own_data true, caller pixels only seed the SDK's own copy.
    if (image && data != nullptr) std::memcpy(image->pixels, data, image->bytes());
    // When new_image fails, the null pointer is passed on here, so add_image has to accept null.
    return add_image(std::move(image));
}

void QOB::Image::Destroy(Image image, bool no_reuse) {
    const char* operation = "Image::Destroy";
    // Destroying an image after a failed call must not wipe out that call's reason (a caller
    // that wraps its memory in a transient image ends it right after using it), so only a
    // failure here sets the last error.
    Call call(operation, Args().handle(value_of(image)).flag(no_reuse), Call::kKeepsError);
    destroy_object(operation, images(), image, no_reuse, "image");
}

QOB::Image QOB::Image::CreateFromFile(const char* file_name) {
    const char* operation = "Image::CreateFromFile";
    Call call(operation, Args().text(file_name));
    return add_image(load_image(operation, file_name));
}

bool QOB::Image::IsValid() const { return is_valid("Image::IsValid", images(), *this); }

QOB::Size QOB::Image::GetSize() const {
    return size_of("Image::GetSize", images(), *this, "image");
}

bool QOB::Image::SaveImage(const char* file_name) const {
    const char* operation = "Image::SaveImage";
    Call call(operation, Args().text(file_name));
    auto object = live_image(operation, *this);
    ImageCopy copy;
    // A dead handle stops before save_encoded is reached. The lambda then takes the copy and
    // encodes from it, so the encoder never reads the live object's pixels.
    const bool saved = object && save_encoded(operation, file_name, [&](std::string* bytes) {
                           return copy_of(operation, *object, &copy) &&
                                  encode_image(operation, file_name, copy.type, copy.size,
                                               copy.pixels.data(), bytes);
                       });
    return call.result(saved);
}

QOB::ImageType::Enum QOB::Image::GetType() const {
    Call call("Image::GetType");
    auto object = live_image("Image::GetType", *this);
    int type = ImageType::None;
    if (object) {
        std::lock_guard<std::mutex> lock(object->mutex);
        type = object->type;
    }
    return static_cast<ImageType::Enum>(call.result(type));
}

QOB::Image QOB::Image::Clone() const {
    const char* operation = "Image::Clone";
    Call call(operation);
    auto source = live_image(operation, *this);
    if (!source) return Image();
    // Held while type and size are read and the pixels copied, so the three belong together as
    // long as writers take the same mutex. The copy has the source's type and size, which is why
    // its own byte count fits both buffers.
    std::lock_guard<std::mutex> lock(source->mutex);
    auto copy = new_image(operation, source->type, source->size);
    if (copy) std::memcpy(copy->pixels, source->pixels, copy->bytes());
    return add_image(std::move(copy));
}

unsigned char* QOB::Image::GetDataPtr() const {
    Call call("Image::GetDataPtr");
    auto object = live_image("Image::GetDataPtr", *this);
    // The shared pointer ends with this call, so the returned address does not keep the pixels
    // alive.
    return object ? object->pixels : nullptr;
}
