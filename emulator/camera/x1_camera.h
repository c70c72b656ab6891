// One X1 camera object: the device it was made on, its results, its settings and what it is
// doing (camera_core.h has what it shares with the X2). The entry points (api/x1.cpp) find it by
// handle and call one member each.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "camera/camera_core.h"
#include "camera/device_state.h"
#include "registry/registry.h"
#include "camera/limits.h"
#include "render/optics.h"
#include "render/pipeline.h"
#include "camera/results.h"
#include "QOB/QOB.h"
#include "camera/tuning.h"

namespace qobemu {
namespace camera {

class X1Camera : public CameraCore {
public:
    using Options = QOB::X1::CaptureOptions;
    using Transform = QOB::X1::CustomTransformOptions;

    // Null with the last error set when the results cannot be allocated.
    static std::shared_ptr<X1Camera> make(std::shared_ptr<devices::VirtualDevice> device,
                                          std::shared_ptr<DeviceState> state);
    // Ends the results and frees the device for another camera object (Destroy).
    void end() { end_core(); }

    // options null: the options saved on the device, else the defaults.
    bool capture(const char* operation, const Options* options);
    bool capture_2d(const char* operation, const Options* options);

    bool set_custom_transform(const Transform& transform);
    Transform custom_transform();
    bool temperature(QOB::CameraTempSelector part, float* celsius);
    bool set_balance(QOB::BalanceSelector channel, float ratio);
    bool balance(QOB::BalanceSelector channel, float* ratio);
    bool balance_range(QOB::BalanceSelector channel);  // whether the channel has one
    bool auto_white_balance(int frames, const Options& options, const QOB::ROI& roi);

    bool save_options(const Options& options);
    bool load_options(Options* options);
    bool auto_capture_setting(Options* options, const QOB::ROI& roi);
    bool auto_hdr_setting(Options* options, const QOB::ROI& roi);
    bool auto_noise_removal_setting(Options* options);

    bool save_settings(const char* file_name);
    bool load_settings(const char* file_name);

    X1Camera(std::shared_ptr<devices::VirtualDevice> device, std::shared_ptr<DeviceState> state);

private:
    // Settings that a capture reads, copied under the state mutex.
    struct Settings {
        double balance[3];
        Transform transform;
    };

    using Tuner = void (*)(const Render2D&, const Request2D&, const QOB::ROI&, const CameraLimits&,
                           Options*);
    // A tuning run on the camera's view: checks, then tuner adjusts *options.
    bool tune(const char* operation, Options* options, const QOB::ROI& roi, const Tuner& tuner);
    bool check_options(const char* operation, const Options& options) const;
    Options saved_or_default();
    Settings settings();
    bool output_transform(const char* operation, const World& world, const Transform& transform,
                          bool to_camera, Eigen::Matrix4d* output) const;

    Frame frame_, image_;  // the last capture's, their memory reused; only under capture_mutex_
    double balance_[3] = {1.0, 1.0, 1.0};  // red, green, blue
    Transform transform_;
};

}  // namespace camera
}  // namespace qobemu
