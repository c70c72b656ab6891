// QOB::PointMap: creation, organised PLY files, clones and destruction.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "formats/ply.h"
#include "store/store.h"
#include "QOB/QOB.h"
#include "api/stored_objects.h"

using namespace qobemu;

namespace {

// Serves point map handles: maps are made from caller memory, PLY files or other maps, registered
// with add_point_map, and looked up afresh by each later method. Points and normals are separate
// arrays of three doubles per pixel, and normals are null for a map without them. Saving works on
// a copy of the map, joined with optional colours from an image of the same size. Small helpers do
// the lookups and checks and set the last error, so the methods only have to pass the failure on.
std::string size_text(const QOB::Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::shared_ptr<PointMapObject> live_point_map(const char* operation, const QOB::PointMap& map) {
    return live_object(operation, point_maps(), map, "point map");
}

// Guards loading and saving alike, since a caller can cast any integer to the enum. The number
// goes into the message because such a value has no name.
bool check_unit(const char* operation, QOB::PointMapUnit::Enum unit) {
    if (unit == QOB::PointMapUnit::Meter || unit == QOB::PointMapUnit::Millimeter) return true;
    return fail(kInvalidArgument, std::string(operation) + ": unit " + std::to_string(unit) +
                                      " is neither Meter nor Millimeter");
}

// The colours of image as red, green, blue per pixel; none for the all-zero handle. False with
// the last error set for a dead image or one whose size differs from the point map's.
bool colours_of(const char* operation, const QOB::Image& image, const QOB::Size& size,
                std::vector<unsigned char>* rgb) {
    const QOB::HandleValue value = value_of(image);
    // No image was asked for, which is not an error: rgb stays as it was, empty in Save, and the
    // save goes on. A non-zero handle that finds no image is refused below.
    if (value.word[0] == 0 && value.word[1] == 0) return true;
    auto object = find_image(image);
    if (!object) {
        return fail(kInvalidHandle,
                    std::string(operation) + ": the image handle names no live image");
    }
    // Covers both the size check and the pixel loop, so the size that was checked is the one the
    // loop relies on.
    std::lock_guard<std::mutex> lock(object->mutex);
    if (object->size.width != size.width || object->size.height != size.height) {
        return fail(kInvalidArgument, std::string(operation) + ": the image is " +
                                          size_text(object->size) + ", the point map " +
                                          size_text(size));
    }
    // Each side is widened before the product, so the multiplication is done in size_t.
    const std::size_t n = std::size_t(size.width) * std::size_t(size.height);
    const unsigned char* p = object->pixels;
    rgb->resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char* out = rgb->data() + 3 * i;
        // The output is always red, green, blue. A Mono8 pixel of 50 becomes 50, 50, 50, and a
        // BGR8 pixel stored as 10, 20, 30 becomes 30, 20, 10. A new image type needs its own case,
        // or it would be read as BGR8.
        switch (object->type) {
            case QOB::ImageType::Mono8: out[0] = out[1] = out[2] = p[i]; break;
            case QOB::ImageType::RGB8: std::memcpy(out, p + 3 * i, 3); break;
            default:  // BGR8
                out[0] = p[3 * i + 2];
                out[1] = p[3 * i + 1];
                out[2] = p[3 * i + 0];
        }
    }
    return true;
}

}  // namespace

QOB::PointMap QOB::PointMap::Create(PointMapType::Enum type, Size size, double* data,
                                    bool own_data) {
    const char* operation = "PointMap::Create";
    Call call(operation, Args().integer(type).size(size).pointer(data).flag(own_data));
    if (!own_data && data == nullptr) {
        fail(kInvalidArgument,
             std::string(operation) + ": no memory to borrow (null data with own_data false)");
        return PointMap();
    }
    // A null data argument asks for storage of the map's own; any other pointer is borrowed and
    // has to outlive the map's use of it.
    auto map = new_point_map(operation, type, size, own_data ? nullptr : data);
    if (!map) return PointMap();
    // Only points are seeded. A map of 4 pixels copies 4 * 3 * 8 = 96 bytes, and normals, if the
    // type has them, stay as new_point_map left them.
    if (own_data && data != nullptr) {
        // With own_data true, caller points only seed the SDK's own copy.
        std::memcpy(map->points, data, map->pixels() * 3 * sizeof(double));
    }
    return add_point_map(std::move(map));
}

void QOB::PointMap::Destroy(PointMap point_map, bool no_reuse) {
    const char* operation = "PointMap::Destroy";
    // Made without kKeepsError, unlike Image::Destroy, so read an earlier call's error before
    // destroying a map.
    Call call(operation, Args().handle(value_of(point_map)).flag(no_reuse));
    destroy_object(operation, point_maps(), point_map, no_reuse, "point map");
}

QOB::PointMap QOB::PointMap::CreateFromFile(const char* file_name, Size size,
                                            PointMapUnit::Enum unit) {
    const char* operation = "PointMap::CreateFromFile";
    Call call(operation, Args().text(file_name).size(size).integer(unit));
    // Checked first, so a wrong unit is reported without the file being opened.
    if (!check_unit(operation, unit)) return PointMap();
    return add_point_map(load_ply(operation, file_name, size, unit));
}

bool QOB::PointMap::IsValid() const { return is_valid("PointMap::IsValid", point_maps(), *this); }

QOB::Size QOB::PointMap::GetSize() const {
    return size_of("PointMap::GetSize", point_maps(), *this, "point map");
}

QOB::PointMap QOB::PointMap::Clone() const {
    const char* operation = "PointMap::Clone";
    Call call(operation);
    auto source = live_point_map(operation, *this);
    if (!source) return PointMap();
    std::lock_guard<std::mutex> lock(source->mutex);
    // Passing the source's type gives the copy normals whenever the source has them; the second
    // memcpy relies on this, as it tests only the source.
    auto copy = new_point_map(operation, source->type, source->size);
    if (!copy) return PointMap();
    const std::size_t bytes = source->pixels() * 3 * sizeof(double);
    std::memcpy(copy->points, source->points, bytes);
    if (source->normals) std::memcpy(copy->normals, source->normals, bytes);
    return add_point_map(std::move(copy));
}

double* QOB::PointMap::GetPointDataPtr() const {
    Call call("PointMap::GetPointDataPtr");
    auto object = live_point_map("PointMap::GetPointDataPtr", *this);
    return object ? object->points : nullptr;
}

double* QOB::PointMap::GetNormalDataPtr() const {
    const char* operation = "PointMap::GetNormalDataPtr";
    Call call(operation);
    auto object = live_point_map(operation, *this);
    // Null has two causes: a dead handle, whose error the lookup has set, and a live map without
    // normals, which gets its reason here.
    if (object && object->normals == nullptr) {
        fail(kUnsupported, std::string(operation) + ": the point map has no normals (PointsOnly)");
    }
    return object ? object->normals : nullptr;
}

bool QOB::PointMap::Save(const char* file_name, PointMapUnit::Enum unit, bool is_binary,
                         const Image& image) const {
    const char* operation = "PointMap::Save";
    Call call(operation,
              Args().text(file_name).integer(unit).flag(is_binary).handle(value_of(image)));
    auto object = live_point_map(operation, *this);
    bool saved = false;
    // Looked at only for a live map, so a dead handle keeps its own error.
    if (object && file_name == nullptr) {
        fail(kInvalidArgument, std::string(operation) + ": no file name");
    } else if (object && check_unit(operation, unit)) {
        PointMapCopy copy;
        std::vector<unsigned char> rgb;
        // The copy comes first because colours_of compares the image with the copied size, the one
        // that will be written. The chain stops at the first failure and leaves its reason in
        // place.
        saved =
            copy_of(operation, *object, &copy) && colours_of(operation, image, copy.size, &rgb) &&
            save_ply(operation, file_name, copy.size, copy.points.data(),
                     copy.normals.empty() ? nullptr : copy.normals.data(), rgb, unit, is_binary);
    }
    return call.result(saved);
}
