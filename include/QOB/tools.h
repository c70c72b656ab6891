// Calibration and measurement tools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data.h"
#include "export.h"

namespace QOB {

// N takes 4 bytes and 4 more are padding, so that the doubles start at offset 8. Both ratios are
// relative to r0: with the defaults, an r0 of 5 goes with 10 and 15.
struct CodedCircleMarkerType {
    std::int32_t N = 12;
    double r1_to_r0_ratio = 2.0;
    double r2_to_r0_ratio = 3.0;
};

// The 4 bytes after code pad the record to 24, which is the stride of the array that
// DetectCodedCircleMarker fills: room for 1000 records is 24000 bytes.
struct CodedCircleMarker {
    double x = 0.0;
    double y = 0.0;
    std::int32_t code = 0;
};

static_assert(sizeof(CodedCircleMarkerType) == 24 && alignof(CodedCircleMarkerType) == 8,
              "CodedCircleMarkerType layout");
static_assert(offsetof(CodedCircleMarkerType, N) == 0, "CodedCircleMarkerType.N");
static_assert(offsetof(CodedCircleMarkerType, r1_to_r0_ratio) == 8,
              "CodedCircleMarkerType.r1_to_r0_ratio");
static_assert(offsetof(CodedCircleMarkerType, r2_to_r0_ratio) == 16,
              "CodedCircleMarkerType.r2_to_r0_ratio");
static_assert(sizeof(CodedCircleMarker) == 24 && alignof(CodedCircleMarker) == 8,
              "CodedCircleMarker layout");
static_assert(offsetof(CodedCircleMarker, x) == 0, "CodedCircleMarker.x");
static_assert(offsetof(CodedCircleMarker, y) == 8, "CodedCircleMarker.y");
static_assert(offsetof(CodedCircleMarker, code) == 16, "CodedCircleMarker.code");

// Writes the markers found in image from markers[0] on and their number into count; it is given
// no capacity, so callers provide room for 1000 records.
QOB_API int DetectCodedCircleMarker(const Image& image, const CodedCircleMarkerType& type,
                                    int* count, CodedCircleMarker* markers);

// Keeps its state behind one pointer from construction to destruction. Copying is deleted because
// a copy would hold the same state_ pointer. Initialize and Update only read the point map, while
// Apply takes it as non-const.
class QOB_API Compensator_FixedMarkers {
public:
    Compensator_FixedMarkers();
    ~Compensator_FixedMarkers();
    Compensator_FixedMarkers(const Compensator_FixedMarkers&) = delete;
    Compensator_FixedMarkers& operator=(const Compensator_FixedMarkers&) = delete;

    int Initialize(const PointMap& point_map, const Image& image, int count);
    int Update(const PointMap& point_map, const Image& image, double& value);
    int Apply(PointMap& point_map);

private:
    void* state_ = nullptr;
};

// One pointer and nothing else. A virtual function would add a second pointer and change the size
// that callers allocate.
static_assert(sizeof(Compensator_FixedMarkers) == 8 && alignof(Compensator_FixedMarkers) == 8,
              "Compensator_FixedMarkers layout");

// The map is passed as non-const for the result, and the raw pointers carry no length. The
// elements are double, unlike the float matrices of the external camera functions below.
QOB_API void TransformPointCloud(const double* rotation, const double* translation,
                                 PointMap& point_map);

// The input map is const and the result is a separate PointMap handle, which the caller has to
// destroy.
QOB_API PointMap GetExternalCameraPointMap(const PointMap& point_map, int width, int height,
                                           const float* camera_matrix, const float* distortion,
                                           const float* extrinsic);

// Takes three views, each as an image, a point map and a mask in that order. Only extrinsic and
// error are outputs.
QOB_API int GetExternalCameraExtrinsicMatrix(const Image& image1, const PointMap& point_map1,
                                             const unsigned char* mask1, const Image& image2,
                                             const PointMap& point_map2, const unsigned char* mask2,
                                             const Image& image3, const PointMap& point_map3,
                                             const unsigned char* mask3, int width, int height,
                                             const float* camera_matrix, const float* distortion,
                                             float* extrinsic, double& error);

// Here each point map comes before its image, the reverse of the function above. rotation and
// translation are outputs in double, the same element type TransformPointCloud reads.
QOB_API int GetTwoCameraTransformByCodedCircleMarker(
    const PointMap& point_map1, const Image& image1, const PointMap& point_map2,
    const Image& image2, const CodedCircleMarkerType& type, double* rotation, double* translation);

// The const pointers are inputs; pairs, triples and the two references receive results.
QOB_API int TestAccuracy(const Image& image, const PointMap& point_map, const float* first,
                         const float* second, int a, int b, float value, float* pairs,
                         float* triples, float& first_result, float& second_result);

}  // namespace QOB
