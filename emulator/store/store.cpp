/*
 * Keeps images, point maps and per-pixel maps in five handle tables and gives them their memory.
 * An object is first built by new_image, new_point_map or new_map, which check the request and
 * allocate or borrow the data; only a complete one goes through add_to into its table and gets a
 * handle. Failures to create or copy travel up as false, null or a default handle, with the last
 * error set where they arose. The copy_of overloads lock the object themselves, while the
 * set_current_size overloads rely on the caller holding its mutex. Capacity is fixed at creation,
 * so a new size only reinterprets the same memory.
 */
#include "store/store.h"

#include <cstring>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/last_error.h"

namespace qobemu {
namespace {

std::size_t pixels_of(const QOB::Size& size) {
    return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
}

std::string size_text(const QOB::Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Zeroed storage of n elements; false with the last error set when memory is short.
template <class T>
bool allocate(const char* operation, std::vector<T>& storage, std::size_t n) {
    // assign throws bad_alloc when the memory cannot be had and length_error when n is more than a
    // vector can ever hold; callers see both as the same out-of-memory error.
    try {
        storage.assign(n, T());
        return true;
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemory, std::string(operation) + ": out of memory for " +
                                      std::to_string(n * sizeof(T)) + " bytes");
    } catch (const std::length_error&) {
        return fail(kOutOfMemory, std::string(operation) + ": out of memory for " +
                                      std::to_string(n * sizeof(T)) + " bytes");
    }
}

std::shared_ptr<MapObject> new_map(const char* operation, const QOB::Size& size,
                                   std::size_t channels) {
    // Checked first because pixels_of needs non-negative extents, and because the limit bounds the
    // allocation: at kMaxPixels, two channels of doubles take 67108864 * 2 * 8 = 1073741824 bytes.
    if (!check_size(operation, size)) return nullptr;
    auto map = std::make_shared<MapObject>();
    map->size = size;
    map->channels = channels;
    map->capacity = pixels_of(size);
    if (!allocate(operation, map->storage, map->capacity * channels)) return nullptr;
    map->values = map->storage.data();
    return map;
}

// Copies n elements from data into storage; false with the last error set when memory is short.
template <class T>
bool copy_values(const char* operation, const T* data, std::size_t n, std::vector<T>& storage) {
    if (!allocate(operation, storage, n)) return false;
    // With n 0 either pointer may be null, which memcpy does not allow even for a length of zero.
    if (n != 0) std::memcpy(storage.data(), data, n * sizeof(T));
    return true;
}

template <class Handle, class T>
Handle add_to(HandleTable<T>& table, std::shared_ptr<T> object) {
    // Null means that the creator failed and has set the last error; the default handle passes
    // that on and nothing enters the table.
    if (!object) return Handle();
    return handle_from<Handle>(table.add(std::move(object)));
}

template <class Handle>
Handle make_camera_map(HandleTable<MapObject>& table, const char* operation,
                       const QOB::Size& full_size, std::size_t channels) {
    auto map = new_map(operation, full_size, channels);
    // Set before add_to makes the map reachable through a handle, since destroy_object reads the
    // owner without taking the mutex.
    if (map) map->owner = Owner::Camera;
    return add_to<Handle>(table, std::move(map));
}

// One table per kind of object.
template <class T, int Kind>
HandleTable<T>& table() {
    // Kind separates tables of the same element type: depth, confidence and correspondence maps
    // are all MapObject and would otherwise share one instance. The local static is built on first
    // use, once even when threads race for it.
    static HandleTable<T> instance;
    return instance;
}

template <class T>
bool fits(const T& object, const QOB::Size& size) {
    // The sign tests come first because the casts in pixels_of would wrap: -1 x -1 would multiply
    // out to 1 pixel and seem to fit. Zero extents pass. Only the product counts, so a capacity of
    // 640 x 480 also takes 480 x 640.
    return size.width >= 0 && size.height >= 0 && pixels_of(size) <= object.capacity;
}

}  // namespace

std::size_t pixel_bytes(QOB::ImageType::Enum type) {
    switch (type) {
        case QOB::ImageType::Mono8: return 1;
        case QOB::ImageType::RGB8:
        case QOB::ImageType::BGR8: return 3;
        default: return 0;
    }
}

std::size_t ImageObject::bytes() const { return pixels_of(size) * pixel_bytes(type); }

std::size_t PointMapObject::pixels() const { return pixels_of(size); }

std::size_t MapObject::pixels() const { return pixels_of(size); }

HandleTable<ImageObject>& images() { return table<ImageObject, 0>(); }
HandleTable<PointMapObject>& point_maps() { return table<PointMapObject, 1>(); }
HandleTable<MapObject>& depth_maps() { return table<MapObject, 2>(); }
HandleTable<MapObject>& confidence_maps() { return table<MapObject, 3>(); }
HandleTable<MapObject>& correspond_maps() { return table<MapObject, 4>(); }

bool copy_of(const char* operation, ImageObject& image, ImageCopy* copy) {
    // Held through the allocation and the copy, so type, size and pixels belong to one state. When
    // memory is short, the copy already has the new type and size but not the pixels, so it must
    // not be used after false.
    std::lock_guard<std::mutex> lock(image.mutex);
    copy->type = image.type;
    copy->size = image.size;
    return copy_values(operation, image.pixels, image.bytes(), copy->pixels);
}

bool copy_of(const char* operation, PointMapObject& point_map, PointMapCopy* copy) {
    std::lock_guard<std::mutex> lock(point_map.mutex);
    copy->size = point_map.size;
    const std::size_t n = point_map.pixels() * 3;
    // normals is null for a PointsOnly map; copy->normals is then left as it was, which is empty
    // in a fresh PointMapCopy.
    return copy_values(operation, point_map.points, n, copy->points) &&
           (!point_map.normals || copy_values(operation, point_map.normals, n, copy->normals));
}

bool copy_of(const char* operation, MapObject& map, MapCopy* copy) {
    std::lock_guard<std::mutex> lock(map.mutex);
    copy->size = map.size;
    return copy_values(operation, map.values, map.pixels() * map.channels, copy->values);
}

bool check_size(const char* operation, const QOB::Size& size) {
    if (size.width < 1 || size.height < 1) {
        return fail(kInvalidArgument, std::string(operation) + ": size " + size_text(size) +
                                          " is empty; width and height must be at least 1");
    }
    // Multiplied in 64 bits so that the product cannot wrap: 65536 x 65536 is 4294967296, which 32
    // bits would turn into 0, under the limit. Exactly 8192 x 8192 is still accepted.
    if (static_cast<std::int64_t>(size.width) * size.height > kMaxPixels) {
        return fail(kOutOfRange, std::string(operation) + ": size " + size_text(size) +
                                     " exceeds the limit of " + std::to_string(kMaxPixels) +
                                     " pixels");
    }
    return true;
}

std::shared_ptr<ImageObject> new_image(const char* operation, QOB::ImageType::Enum type,
                                       const QOB::Size& size, unsigned char* borrowed) {
    if (pixel_bytes(type) == 0) {
        fail(kInvalidArgument, std::string(operation) + ": image type " +
                                   std::to_string(static_cast<unsigned>(type)) +
                                   " has no pixels (use Mono8, RGB8 or BGR8)");
        return nullptr;
    }
    if (!check_size(operation, size)) return nullptr;
    auto image = std::make_shared<ImageObject>();
    image->type = type;
    image->size = size;
    // bytes() reads type and size, so both must be set before this. The capacity of an image is in
    // bytes, while the other objects count pixels.
    image->capacity = image->bytes();
    // Borrowed memory keeps its contents instead of being zeroed. It must hold at least capacity
    // bytes and outlive the object's use of it.
    if (borrowed != nullptr) {
        image->pixels = borrowed;
        return image;
    }
    if (!allocate(operation, image->storage, image->capacity)) return nullptr;
    image->pixels = image->storage.data();
    return image;
}

std::shared_ptr<PointMapObject> new_point_map(const char* operation, QOB::PointMapType::Enum type,
                                              const QOB::Size& size, double* borrowed) {
    if (type != QOB::PointMapType::PointsOnly && type != QOB::PointMapType::PointsNormals) {
        fail(kInvalidArgument, std::string(operation) + ": point map type " +
                                   std::to_string(static_cast<unsigned>(type)) +
                                   " holds no points (use PointsOnly or PointsNormals)");
        return nullptr;
    }
    if (!check_size(operation, size)) return nullptr;
    auto map = std::make_shared<PointMapObject>();
    map->type = type;
    map->size = size;
    map->capacity = pixels_of(size);
    // Each pixel takes three doubles, so borrowed points need room for capacity * 3 values.
    if (borrowed != nullptr) {
        map->points = borrowed;
    } else if (allocate(operation, map->point_storage, map->capacity * 3)) {
        map->points = map->point_storage.data();
    } else {
        return nullptr;
    }
    if (type == QOB::PointMapType::PointsNormals) {
        // Allocated even over borrowed points, since the caller can pass in points only. On
        // failure the half-built map is dropped and the borrowed points are left alone.
        if (!allocate(operation, map->normal_storage, map->capacity * 3)) return nullptr;
        map->normals = map->normal_storage.data();
    }
    return map;
}

std::shared_ptr<ImageObject> find_image(const QOB::Image& image) {
    return images().find(value_of(image));
}

std::shared_ptr<PointMapObject> find_point_map(const QOB::PointMap& point_map) {
    return point_maps().find(value_of(point_map));
}

std::shared_ptr<MapObject> find_depth_map(const QOB::DepthMap& map) {
    return depth_maps().find(value_of(map));
}

std::shared_ptr<MapObject> find_confidence_map(const QOB::ConfidenceMap& map) {
    return confidence_maps().find(value_of(map));
}

std::shared_ptr<MapObject> find_correspond_map(const QOB::CorrespondMap& map) {
    return correspond_maps().find(value_of(map));
}

QOB::Image add_image(std::shared_ptr<ImageObject> object) {
    return add_to<QOB::Image>(images(), std::move(object));
}

QOB::PointMap add_point_map(std::shared_ptr<PointMapObject> object) {
    return add_to<QOB::PointMap>(point_maps(), std::move(object));
}

QOB::Image make_camera_image(QOB::ImageType::Enum type, const QOB::Size& full_size) {
    auto image = new_image("camera image", type, full_size);
    if (image) image->owner = Owner::Camera;
    return add_image(std::move(image));
}

QOB::PointMap make_camera_point_map(QOB::PointMapType::Enum type, const QOB::Size& full_size) {
    auto map = new_point_map("camera point map", type, full_size);
    if (map) map->owner = Owner::Camera;
    return add_point_map(std::move(map));
}

QOB::DepthMap make_camera_depth_map(const QOB::Size& full_size) {
    return make_camera_map<QOB::DepthMap>(depth_maps(), "camera depth map", full_size, 1);
}

QOB::ConfidenceMap make_camera_confidence_map(const QOB::Size& full_size) {
    return make_camera_map<QOB::ConfidenceMap>(confidence_maps(), "camera confidence map",
                                               full_size, 1);
}

QOB::CorrespondMap make_camera_correspond_map(const QOB::Size& full_size) {
    return make_camera_map<QOB::CorrespondMap>(correspond_maps(), "camera correspondence map",
                                               full_size, 2);
}

bool set_current_size(ImageObject& image, QOB::ImageType::Enum type, const QOB::Size& size) {
    if (size.width < 0 || size.height < 0 || pixel_bytes(type) == 0) return false;
    // In bytes, type and size trade against each other: a Mono8 image made at 100 x 100 has 10000
    // bytes and can become RGB8 at 50 x 50 (7500) but not at 100 x 100 (30000).
    if (pixels_of(size) * pixel_bytes(type) > image.capacity) return false;
    image.type = type;
    image.size = size;
    return true;
}

bool set_current_size(PointMapObject& point_map, const QOB::Size& size) {
    if (!fits(point_map, size)) return false;
    point_map.size = size;
    return true;
}

bool set_current_size(MapObject& map, const QOB::Size& size) {
    if (!fits(map, size)) return false;
    map.size = size;
    return true;
}

void end_camera_object(const QOB::Image& image) { images().remove(value_of(image), true); }

void end_camera_object(const QOB::PointMap& point_map) {
    point_maps().remove(value_of(point_map), true);
}

void end_camera_object(const QOB::DepthMap& map) { depth_maps().remove(value_of(map), true); }

void end_camera_object(const QOB::ConfidenceMap& map) {
    confidence_maps().remove(value_of(map), true);
}

void end_camera_object(const QOB::CorrespondMap& map) {
    correspond_maps().remove(value_of(map), true);
}

// Takes no account of the owner, so camera-owned objects go too. An object still held through a
// shared_ptr from a find call lives until that pointer is released.
void clear_data() {
    images().clear();
    point_maps().clear();
    depth_maps().clear();
    confidence_maps().clear();
    correspond_maps().clear();
}

}  // namespace qobemu
