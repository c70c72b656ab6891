// One X2 camera object: a left and a right camera and a projector, on the camera core
// (camera_model.h). It adds the per-camera calls, the right camera's image and the
// correspondence map among its results, and the fixed line scan with its own point map
// (line_scan.h), during which captures and tuning wait.
#pragma once

#include <memory>

#include <Eigen/Dense>

#include "QOB/QOB.h"
#include "camera/camera_model.h"
#include "camera/device_state.h"
#include "camera/line_scan.h"
#include "camera/models.h"
#include "registry/registry.h"

namespace qobemu {
namespace camera {

class X2Camera : public CameraModel<X2Model> {
public:
    using CameraModel::CameraModel;

    // The results and the line-scan map.
    bool allocate() override;
    // Stops the scan, ends the results and the map, and frees the device (Destroy).
    void end() override;
    void close();  // the scan stops first

    bool capture_2d(const char* operation, QOB::CameraID camera, const Options* options);
    QOB::Image image(QOB::CameraID camera);

    bool start_line_scan(const char* operation, const Options* options);
    // quiet: no error when no scan runs (Close, Destroy).
    bool stop_line_scan(bool quiet = false);
    QOB::PointMap line_scan_map() const { return line_scan_.map(); }

    bool temperature(QOB::CameraID camera, QOB::CameraTempSelector part, float* celsius);
    bool extrinsic(QOB::CameraID camera, float matrix[16]) const;
    bool intrinsics(QOB::CameraID camera, float k[9], float d[5]) const;

private:
    // 0 for the left camera, 1 for the right, -1 (error set) for anything else.
    int camera_index(const char* operation, QOB::CameraID camera) const;
    // False with the error that a scan is running.
    bool scan_runs(const char* operation) const;
    bool idle(const char* operation) override;
    bool output_transform(const char* operation, const World& world, const Transform& transform,
                          const Options& options, Eigen::Matrix4d* output) const override;

    LineScan line_scan_;
};

}  // namespace camera
}  // namespace qobemu
