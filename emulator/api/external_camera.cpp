// The external 2-D camera: its extrinsic from three board views, and the point map it would see.
#include <memory>
#include <string>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "store/store.h"
#include "QOB/QOB.h"
#include "tools/external_camera.h"
#include "tools/external_camera_args.h"

using namespace qobemu;

// Connects the external-camera entry points to the vision routines. Each function hands its
// arguments to a Call, turns the handles into shared pointers and has the raw camera arrays read
// into typed values; the computation runs only after all of that has succeeded. One function
// resamples a point map for a camera whose motion is already given, the other finds such a motion
// from three views. Failure comes back as a default handle from the first and as 0 passed through
// call.result from the second.
QOB::PointMap QOB::GetExternalCameraPointMap(const PointMap& point_map, int width, int height,
                                             const float* camera_matrix, const float* distortion,
                                             const float* extrinsic) {
    const char* operation = "GetExternalCameraPointMap";
    Call call(operation, Args()
                             .handle(value_of(point_map))
                             .integer(width)
                             .integer(height)
                             .pointer(camera_matrix)
                             .pointer(distortion)
                             .pointer(extrinsic));
    auto source = live_object(operation, point_maps(), point_map, "point map");
    vision::ExternalCamera camera;
    Eigen::Matrix4d motion;
    if (!source ||
        !vision::read_external_camera(operation, width, height, camera_matrix, distortion,
                                      &camera) ||
        !vision::read_extrinsic(operation, extrinsic, &motion)) {
        return PointMap();
    }
    auto resampled = vision::external_point_map(operation, *source, camera, motion);
    return resampled ? add_point_map(std::move(resampled)) : PointMap();
}

int QOB::GetExternalCameraExtrinsicMatrix(const Image& image1, const PointMap& point_map1,
                                          const unsigned char* mask1, const Image& image2,
                                          const PointMap& point_map2, const unsigned char* mask2,
                                          const Image& image3, const PointMap& point_map3,
                                          const unsigned char* mask3, int width, int height,
                                          const float* camera_matrix, const float* distortion,
                                          float* extrinsic, double& error) {
    const char* operation = "GetExternalCameraExtrinsicMatrix";
    Call call(operation, Args()
                             .handle(value_of(image1))
                             .handle(value_of(point_map1))
                             .pointer(mask1)
                             .handle(value_of(image2))
                             .handle(value_of(point_map2))
                             .pointer(mask2)
                             .handle(value_of(image3))
                             .handle(value_of(point_map3))
                             .pointer(mask3)
                             .integer(width)
                             .integer(height)
                             .pointer(camera_matrix)
                             .pointer(distortion)
                             .pointer(extrinsic)
                             .out());
    // Gathers the separate parameters into arrays indexed by view, so that one loop can check them
    // all. Only addresses are stored; the handles themselves stay with the caller.
    const Image* images_given[3] = {&image1, &image2, &image3};
    const PointMap* maps_given[3] = {&point_map1, &point_map2, &point_map3};
    const unsigned char* masks[3] = {mask1, mask2, mask3};
    // Held for the whole call: the views' objects stay alive even if destroyed meanwhile.
    std::shared_ptr<ImageObject> pictures[3];
    std::shared_ptr<PointMapObject> maps[3];
    vision::ExternalView views[3];
    for (int i = 0; i < 3; ++i) {
        pictures[i] = live_object(operation, images(), *images_given[i], "image");
        // The map is looked up only if its image was found, so a dead image handle is not followed
        // by a second lookup that could replace its error. A null map therefore stands for either
        // failure, and testing maps[i] alone is enough.
        maps[i] = pictures[i] ? live_object(operation, point_maps(), *maps_given[i], "point map")
                              : nullptr;
        if (!maps[i]) return call.result(0);
        if (masks[i] == nullptr) {
            fail(kInvalidArgument, std::string(operation) + ": no external view given for view " +
                                       std::to_string(i + 1));
            return call.result(0);
        }
        // The view borrows raw pointers, so pictures and maps have to stay declared outside the
        // loop and outlive the solve below.
        views[i] = {pictures[i].get(), maps[i].get(), masks[i]};
    }
    vision::ExternalCamera camera;
    if (!vision::read_external_camera(operation, width, height, camera_matrix, distortion,
                                      &camera)) {
        return call.result(0);
    }
    // Tested before the solve, so that no pose is computed without a place to put it.
    if (extrinsic == nullptr) {
        fail(kInvalidArgument, std::string(operation) + ": no storage given for the extrinsic");
        return call.result(0);
    }
    // The solver fills locals first, which leaves the caller's extrinsic and error untouched when
    // it fails or when the call withholds its outputs.
    Eigen::Matrix4d found;
    double rms = 0.0;
    const bool solved = vision::external_camera_pose(operation, views, camera, &found, &rms);
    if (solved && call.writes_outputs()) {
        // The matrix goes out row by row: i / 4 is the row and i % 4 the column, so i = 7 takes
        // found(1, 3), the last entry of the second row. Entries narrow to float, while the rms
        // stays a double.
        for (int i = 0; i < 16; ++i) extrinsic[i] = float(found(i / 4, i % 4));
        error = rms;
    }
    return call.result(solved ? 1 : 0);
}
