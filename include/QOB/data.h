// Images and per-pixel maps whose memory belongs to the SDK.
#pragma once

#include "enums.h"
#include "export.h"
#include "geometry.h"
#include "handle.h"

namespace QOB {

// Holds only the handle, so copying an Image copies two words and not the pixels. It declares no
// destructor: going out of scope releases nothing, and Destroy has to be called.
class QOB_API Image {
public:
    // With own_data true the SDK allocates the pixels (data must be null); with false the image
    // borrows the caller's memory at data, which must outlive it.
    static Image Create(ImageType::Enum type, Size size, unsigned char* data, bool own_data);
    // Takes the handle by value, so the caller's own Image keeps its words after the call and must
    // not be used as if it had been cleared.
    static void Destroy(Image image, bool no_reuse);
    static Image CreateFromFile(const char* file_name);
    bool IsValid() const;
    Size GetSize() const;
    bool SaveImage(const char* file_name) const;
    ImageType::Enum GetType() const;
    Image Clone() const;
    unsigned char* GetDataPtr() const;

private:
    // Starts as the all-zero value, so a default-constructed Image names no object.
    HandleValue handle_;
};

class QOB_API DepthMap {
public:
    bool IsValid() const;
    Size GetSize() const;
    bool SaveDepthMap(const char* file_name, bool flag) const;
    double* GetDataPtr() const;

private:
    HandleValue handle_;
};

class QOB_API ConfidenceMap {
public:
    bool IsValid() const;
    Size GetSize() const;
    double* GetDataPtr() const;

private:
    HandleValue handle_;
};

class QOB_API CorrespondMap {
public:
    bool IsValid() const;
    Size GetSize() const;
    double* GetDataPtr() const;

private:
    HandleValue handle_;
};

// Points and normals are reached through two separate pointers, not interleaved in one array. Like
// Image, it is a bare handle without a destructor.
class QOB_API PointMap {
public:
    static PointMap Create(PointMapType::Enum type, Size size, double* data, bool own_data);
    static void Destroy(PointMap point_map, bool no_reuse);
    static PointMap CreateFromFile(const char* file_name, Size size, PointMapUnit::Enum unit);
    bool IsValid() const;
    Size GetSize() const;
    PointMap Clone() const;
    double* GetPointDataPtr() const;
    double* GetNormalDataPtr() const;
    bool Save(const char* file_name, PointMapUnit::Enum unit, bool is_binary,
              const Image& image) const;

private:
    HandleValue handle_;
};

// Each class must stay two 32-bit words. A virtual function or a second member would change the
// size and break the layout that callers and the SDK share.
static_assert(sizeof(Image) == 8 && alignof(Image) == 4, "Image layout");
static_assert(sizeof(DepthMap) == 8 && alignof(DepthMap) == 4, "DepthMap layout");
static_assert(sizeof(ConfidenceMap) == 8 && alignof(ConfidenceMap) == 4, "ConfidenceMap layout");
static_assert(sizeof(CorrespondMap) == 8 && alignof(CorrespondMap) == 4, "CorrespondMap layout");
static_assert(sizeof(PointMap) == 8 && alignof(PointMap) == 4, "PointMap layout");

}  // namespace QOB
