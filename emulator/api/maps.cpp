// QOB::DepthMap, ConfidenceMap and CorrespondMap: camera-owned per-pixel maps.
#include <mutex>
#include <string>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "formats/depth_files.h"
#include "formats/files.h"
#include "store/store.h"
#include "QOB/QOB.h"
#include "api/stored_objects.h"

using namespace qobemu;

namespace {

// Gives access to three kinds of per-pixel map. All are stored as MapObject in separate tables, so
// most methods differ only in the table, operation name and noun they pass to the shared
// templates. A dead handle yields false, a 0 x 0 size or a null pointer. Saving exists for depth
// maps alone and works from a copy of the object.
template <class Map>
double* data_of(const char* operation, HandleTable<MapObject>& table, const Map& map,
                const char* noun) {
    Call call(operation);
    auto object = live_object(operation, table, map, noun);
    // The address does not own anything: the shared pointer is released on return, so the values
    // last only as long as something else keeps the map.
    return object ? object->values : nullptr;
}

}  // namespace

bool QOB::DepthMap::IsValid() const { return is_valid("DepthMap::IsValid", depth_maps(), *this); }

QOB::Size QOB::DepthMap::GetSize() const {
    return size_of("DepthMap::GetSize", depth_maps(), *this, "depth map");
}

bool QOB::DepthMap::SaveDepthMap(const char* file_name, bool flag) const {
    const char* operation = "DepthMap::SaveDepthMap";
    Call call(operation, Args().text(file_name).flag(flag));
    auto object = live_object(operation, depth_maps(), *this, "depth map");
    MapCopy copy;
    // The && keeps save_encoded from running for a dead handle.
    const bool saved = object && save_encoded(operation, file_name, [&](std::string* bytes) {
                           if (!copy_of(operation, *object, &copy)) return false;
                           // A failed encoding is reported here through file_fail as out of
                           // memory, and that call's result becomes the lambda's. A failed copy
                           // has already returned, so it does not get this message.
                           return encode_depth_map(flag, copy.size, copy.values.data(), bytes) ||
                                  file_fail(kOutOfMemory, operation, file_name,
                                            "the depth map could not be encoded");
                       });
    return call.result(saved);
}

double* QOB::DepthMap::GetDataPtr() const {
    return data_of("DepthMap::GetDataPtr", depth_maps(), *this, "depth map");
}

bool QOB::ConfidenceMap::IsValid() const {
    return is_valid("ConfidenceMap::IsValid", confidence_maps(), *this);
}

QOB::Size QOB::ConfidenceMap::GetSize() const {
    return size_of("ConfidenceMap::GetSize", confidence_maps(), *this, "confidence map");
}

double* QOB::ConfidenceMap::GetDataPtr() const {
    return data_of("ConfidenceMap::GetDataPtr", confidence_maps(), *this, "confidence map");
}

bool QOB::CorrespondMap::IsValid() const {
    return is_valid("CorrespondMap::IsValid", correspond_maps(), *this);
}

QOB::Size QOB::CorrespondMap::GetSize() const {
    return size_of("CorrespondMap::GetSize", correspond_maps(), *this, "correspondence map");
}

double* QOB::CorrespondMap::GetDataPtr() const {
    return data_of("CorrespondMap::GetDataPtr", correspond_maps(), *this, "correspondence map");
}
