// One X2 camera object: a left and a right camera and a projector (camera_core.h has what it
// shares with the X1). Its results: both cameras' images, the point map, depth and confidence
// maps on the left camera's grid, the correspondence map, and the fixed line scan's own point
// map, which a worker thread fills row by row while a scan runs.
//
// Line scan: scan_mutex_ guards the scan's state and is never held while the worker is joined;
// the worker writes rows into the line-scan map under that map's own mutex. Close and end()
// stop and join the worker, so no scan outlives the camera.
#pragma once

#include <condition_variable>
#include <memory>
#include <thread>

#include "camera/camera_core.h"
#include "QOB/QOB.h"
#include "camera/tuning.h"

namespace qobemu {
namespace camera {

class X2Camera : public CameraCore {
public:
    using Options = QOB::X2::CaptureOptions;
    using Transform = QOB::X2::CustomTransformOptions;

    static std::shared_ptr<X2Camera> make(std::shared_ptr<devices::VirtualDevice> device,
                                          std::shared_ptr<DeviceState> state);
    void end();
    void close_x2();  // Close: the scan stops first

    bool capture(const char* operation, const Options* options);
    bool capture_2d(const char* operation, QOB::CameraID camera, const Options* options);
    QOB::Image image(QOB::CameraID camera);

    bool start_line_scan(const char* operation, const Options* options);
    // quiet: no error when no scan runs (Close, Destroy).
    bool stop_line_scan(bool quiet = false);
    QOB::PointMap line_scan_map() const { return line_map_; }

    bool set_custom_transform(const Transform& transform);
    Transform custom_transform();
    bool temperature(QOB::CameraID camera, QOB::CameraTempSelector part, float* celsius);
    bool auto_white_balance(int frames, const Options& options, const QOB::ROI& roi);
    bool extrinsic(QOB::CameraID camera, float matrix[16]) const;
    bool intrinsics(QOB::CameraID camera, float k[9], float d[5]) const;

    bool save_options(const Options& options);
    bool load_options(Options* options);
    bool auto_capture_setting(Options* options, const QOB::ROI& roi);
    bool auto_hdr_setting(Options* options, const QOB::ROI& roi);
    bool auto_noise_removal_setting(Options* options);

    bool save_settings(const char* file_name);
    bool load_settings(const char* file_name);

    X2Camera(std::shared_ptr<devices::VirtualDevice> device, std::shared_ptr<DeviceState> state);
    ~X2Camera() override;

private:
    struct Settings {
        double balance[2][3];
        Transform transform;
    };

    // 0 for the left camera, 1 for the right, -1 (error set) for anything else.
    int camera_index(const char* operation, QOB::CameraID camera) const;
    using Tuner = void (*)(const Render2D&, const Request2D&, const QOB::ROI&, const CameraLimits&,
                           Options*);
    // A tuning run on the left camera's view: checks, then tuner adjusts *options.
    bool tune(const char* operation, Options* options, const QOB::ROI& roi, const Tuner& tuner);
    bool check_options(const char* operation, const Options& options) const;
    Options saved_or_default();
    Settings settings();
    bool scanning();
    bool output_transform(const char* operation, const World& world, const Transform& transform,
                          QOB::CameraID frame, Eigen::Matrix4d* output) const;
    void scan_rows(std::shared_ptr<Frame> frame, std::size_t first_row, double seconds);

    Frame frame_, image_[2];  // only under capture_mutex_
    double balance_[2][3] = {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
    Transform transform_;

    QOB::PointMap line_map_;
    std::shared_ptr<PointMapObject> line_points_;
    std::mutex scan_mutex_;
    std::condition_variable scan_stop_;
    bool scan_running_ = false;
    bool scan_stopping_ = false;
    std::thread scan_thread_;
};

}  // namespace camera
}  // namespace qobemu
