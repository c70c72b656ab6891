// One X1 camera object: the device it was made on, its results, its settings and what it is
// doing. The entry points (api/x1.cpp) find it by handle and call one member each.
//
// Locks: state_mutex_ guards the settings and the open flag and is held only briefly;
// capture_mutex_ makes captures and tuning runs on one camera take turns and is held across the
// whole acquisition; the device state and the result objects have their own mutexes. No lock
// shared between cameras is held across a capture, so cameras on different devices capture at
// the same time.
//
// Connection: the camera keeps its device alive. It is physically connected while the system is
// initialised and the device belongs to the current configuration. After SystemShutdown or a new
// configuration it stays a valid object (results, ranges, settings and calibration can still be
// read), but it is closed, and opening, capturing, tuning, temperatures and cover movements fail
// with -6 until the same device is back (SystemInit without a new configuration).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device_state.h"
#include "devices/registry.h"
#include "limits.h"
#include "optics.h"
#include "pipeline.h"
#include "results.h"
#include "sdk/QOB.h"

namespace qobemu {
namespace camera {

class X1Camera {
public:
    using Options = QOB::X1::CaptureOptions;
    using Transform = QOB::X1::CustomTransformOptions;

    // Null with the last error set when the results cannot be allocated.
    static std::shared_ptr<X1Camera> make(std::shared_ptr<devices::VirtualDevice> device,
                                          std::shared_ptr<DeviceState> state);
    // Ends the results and frees the device for another camera object (Destroy).
    void end();

    const devices::DeviceProfile& profile() const { return device_->profile(); }
    const CameraLimits& limits() const { return limits_; }
    const Optics& optics() const { return optics_; }
    const CameraResults& results() const { return results_; }

    bool open();
    bool is_open();
    void close();
    bool connected() const;

    // options null: the options saved on the device, else the defaults.
    bool capture(const char* operation, const Options* options);
    bool capture_2d(const char* operation, const Options* options);

    bool set_bandwidth(float mb_s);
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

    bool check_roi(const char* operation, const QOB::ROI& roi) const;
    QOB::ROI adjust_roi(const QOB::ROI& roi) const;
    QOB::ROIRange roi_range() const;

    // Cover movements; wait: return when the cover is there.
    bool move_cover(const char* operation, bool open, bool wait);
    bool cover_status(const char* operation, QOB::ProtectiveCoverStatus* status);

    X1Camera(std::shared_ptr<devices::VirtualDevice> device, std::shared_ptr<DeviceState> state);

private:
    using Clock = std::chrono::steady_clock;

    // Settings that a capture reads, copied under the state mutex.
    struct Settings {
        double balance[3];
        Transform transform;
    };

    // Whether the camera may use the device now; with optics, also that the cover lets light in.
    // Sets the error naming operation when not.
    bool ready(const char* operation, bool optics);
    bool check_options(const char* operation, const Options& options) const;
    Options saved_or_default();
    Settings settings();
    std::uint64_t captures_so_far();
    bool output_transform(const char* operation, const World& world, const Transform& transform,
                          bool to_camera, Eigen::Matrix4d* output) const;
    // A 2-D renderer for tuning at the device's current capture count; each call draws new noise
    // and takes a real device's time.
    std::function<void(const Request2D&, Frame*)> tuning_renderer();
    void take_time(double acquisition_ms, Clock::time_point started) const;
    bool has_cover(const char* operation) const;
    void stop_open_clock();  // with state_mutex_ held

    const std::shared_ptr<devices::VirtualDevice> device_;
    const std::shared_ptr<DeviceState> state_;
    const CameraLimits limits_;
    const Optics optics_;
    CameraResults results_;

    std::mutex capture_mutex_;
    Frame frame_, image_;  // the last capture's, their memory reused; only under capture_mutex_
    std::mutex state_mutex_;
    bool open_ = false;
    Clock::time_point opened_at_;
    bool captured_3d_ = false;
    double balance_[3] = {1.0, 1.0, 1.0};  // red, green, blue
    float bandwidth_;
    Transform transform_;
};

}  // namespace camera
}  // namespace qobemu
