// Storage of images, point maps and the depth, confidence and correspondence maps.
//
// Every object lives in a handle table and keeps its data at one address from its creation until
// it ends, so pointers handed out by GetDataPtr, GetPointDataPtr and GetNormalDataPtr stay valid
// exactly as long as the handle does.
//
// Two kinds of owner:
//  - Owner::Caller: made by Create, CreateFromFile, Clone (or by a tool that returns a new object);
//    ended by the matching Destroy. An image or point map made over caller memory
//    (Create(..., data, false)) borrows that memory and never frees it.
//  - Owner::Camera: made by a camera with make_camera_*(), allocated once at the full sensor size,
//    overwritten in place by each capture (which may report a smaller current size, never a
//    larger one), ended with the camera by end_camera_object(). Destroy refuses them, so a user
//    can never pull memory from under a camera. Depth, confidence and correspondence maps exist
//    only this way.
//
// Destroy(handle, no_reuse): the handle is invalid from then on (its slot's generation changes,
// so no later object carries that value). With no_reuse true the slot goes to the back of the
// queue of free slots and is the last to be reused; with false it is reused first.
//
// Threads: the tables are internally locked; each object has its own mutex, held while its size,
// type or contents are read or written as a whole (cloning, copying for a save, capturing into
// it), and only for as long as a copy takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/handles.h"
#include "core/last_error.h"
#include "QOB/QOB.h"

namespace qobemu {

enum class Owner { Caller, Camera };

// The most pixels (width x height) one object may hold: 8192 x 8192. It bounds every allocation,
// including those that a file header asks for.
constexpr std::int64_t kMaxPixels = std::int64_t(8192) * 8192;

// Bytes per pixel of an image type; 0 for None and for values that are no type.
std::size_t pixel_bytes(QOB::ImageType::Enum type);

struct ImageObject {
    std::mutex mutex;
    Owner owner = Owner::Caller;
    QOB::ImageType::Enum type = QOB::ImageType::None;
    QOB::Size size;
    std::size_t capacity = 0;            // bytes available at pixels
    std::vector<unsigned char> storage;  // empty when the pixels are borrowed
    unsigned char* pixels = nullptr;

    std::size_t bytes() const;  // of the current type and size
};

struct PointMapObject {
    std::mutex mutex;
    Owner owner = Owner::Caller;
    QOB::PointMapType::Enum type = QOB::PointMapType::None;
    QOB::Size size;
    std::size_t capacity = 0;           // pixels available at points (and normals)
    std::vector<double> point_storage;  // empty when the points are borrowed
    std::vector<double> normal_storage;
    double* points = nullptr;
    double* normals = nullptr;  // null for PointsOnly

    std::size_t pixels() const;
};

// Depth and confidence maps have one value per pixel, correspondence maps two.
struct MapObject {
    std::mutex mutex;
    Owner owner = Owner::Camera;
    QOB::Size size;
    std::size_t channels = 1;
    std::size_t capacity = 0;  // pixels
    std::vector<double> storage;
    double* values = nullptr;

    std::size_t pixels() const;
};

HandleTable<ImageObject>& images();
HandleTable<PointMapObject>& point_maps();
HandleTable<MapObject>& depth_maps();
HandleTable<MapObject>& confidence_maps();
HandleTable<MapObject>& correspond_maps();

// Copies of an object's current state, taken under its mutex so that slow work (encoding,
// writing files) runs without it: a view export may wait for that mutex with the GIL held.
// False with the last error set when memory is short.
struct ImageCopy {
    QOB::ImageType::Enum type = QOB::ImageType::None;
    QOB::Size size;
    std::vector<unsigned char> pixels;
};
struct PointMapCopy {
    QOB::Size size;
    std::vector<double> points;
    std::vector<double> normals;  // empty without normals
};
struct MapCopy {
    QOB::Size size;
    std::vector<double> values;
};
bool copy_of(const char* operation, ImageObject& image, ImageCopy* copy);
bool copy_of(const char* operation, PointMapObject& point_map, PointMapCopy* copy);
bool copy_of(const char* operation, MapObject& map, MapCopy* copy);

// Checks a requested size (both extents at least 1, at most kMaxPixels pixels); on failure sets
// the last error, naming operation.
bool check_size(const char* operation, const QOB::Size& size);

// New caller-owned objects with zeroed SDK memory, not yet in a table; null with the last error
// set when the type or size is refused or memory is short. Given borrowed memory, the pixels (or
// points) live there instead and are never freed by the SDK. A point map of type PointsNormals
// gets normals, always in SDK memory.
std::shared_ptr<ImageObject> new_image(const char* operation, QOB::ImageType::Enum type,
                                       const QOB::Size& size, unsigned char* borrowed = nullptr);
std::shared_ptr<PointMapObject> new_point_map(const char* operation, QOB::PointMapType::Enum type,
                                              const QOB::Size& size, double* borrowed = nullptr);

// Lookups for other subsystems (tools read images and point maps); null for a dead handle.
std::shared_ptr<ImageObject> find_image(const QOB::Image& image);
std::shared_ptr<PointMapObject> find_point_map(const QOB::PointMap& point_map);
std::shared_ptr<MapObject> find_depth_map(const QOB::DepthMap& map);
std::shared_ptr<MapObject> find_confidence_map(const QOB::ConfidenceMap& map);
std::shared_ptr<MapObject> find_correspond_map(const QOB::CorrespondMap& map);

// The object a handle names, or null with the last error "Operation: the handle names no live
// <noun>".
template <class T, class Handle>
std::shared_ptr<T> live_object(const char* operation, HandleTable<T>& table, const Handle& handle,
                               const char* noun) {
    auto object = table.find(value_of(handle));
    if (!object) {
        fail(kInvalidHandle, std::string(operation) + ": the handle names no live " + noun);
    }
    return object;
}

// Ends a caller-owned object (Destroy); camera-owned objects are refused and stay.
template <class T, class Handle>
void destroy_object(const char* operation, HandleTable<T>& table, const Handle& handle,
                    bool no_reuse, const char* noun) {
    auto object = live_object(operation, table, handle, noun);
    if (!object) return;
    if (object->owner == Owner::Camera) {
        fail(kInvalidState,
             std::string(operation) + ": the " + noun + " belongs to a camera and ends with it");
    } else if (!table.remove(value_of(handle), no_reuse)) {
        fail(kInvalidHandle, std::string(operation) + ": the handle names no live " + noun);
    }
}

// Puts a new caller-owned object into its table; the handle that names it.
QOB::Image add_image(std::shared_ptr<ImageObject> object);
QOB::PointMap add_point_map(std::shared_ptr<PointMapObject> object);

// Camera-owned objects. Each make_camera_* allocates zeroed memory for full_size and returns the
// handle, or the all-zero handle with the last error set. The camera then captures into the object
// under its mutex: it may set a current size (set_current_size) within the capacity and writes the
// data in place, packed at the current size (rows of the current width follow each other, as the
// views expect); the data address never changes. end_camera_object ends the object and sends its
// handle's slot to the back of the free queue; views and pointers taken from it must no longer be
// used.
QOB::Image make_camera_image(QOB::ImageType::Enum type, const QOB::Size& full_size);
QOB::PointMap make_camera_point_map(QOB::PointMapType::Enum type, const QOB::Size& full_size);
QOB::DepthMap make_camera_depth_map(const QOB::Size& full_size);
QOB::ConfidenceMap make_camera_confidence_map(const QOB::Size& full_size);
QOB::CorrespondMap make_camera_correspond_map(const QOB::Size& full_size);

// Sets the size a camera-owned object reports, with its mutex held by the caller; false (nothing
// changed) when the size does not fit the capacity. An image may also change its type here.
bool set_current_size(ImageObject& image, QOB::ImageType::Enum type, const QOB::Size& size);
bool set_current_size(PointMapObject& point_map, const QOB::Size& size);
bool set_current_size(MapObject& map, const QOB::Size& size);

void end_camera_object(const QOB::Image& image);
void end_camera_object(const QOB::PointMap& point_map);
void end_camera_object(const QOB::DepthMap& map);
void end_camera_object(const QOB::ConfidenceMap& map);
void end_camera_object(const QOB::CorrespondMap& map);

// Every image and map gone (emulator reset).
void clear_data();

}  // namespace qobemu
