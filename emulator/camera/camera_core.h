// What every camera object shares, whatever its model: the device it was made on, its results,
// the life cycle (open, close, connection), the link bandwidth, temperatures, the region of
// interest rules, the protective cover, the device's pace and its capture count. CameraModel
// (camera_model.h) adds the option records and captures of a model on top.
//
// Locks: state_mutex_ guards the settings and the open flag and is held only briefly;
// capture_mutex_ makes captures and tuning runs on one camera take turns and is held across the
// whole acquisition; the device state and the result objects have their own mutexes. No lock
// shared between cameras is held across a capture.
//
// Connection: the camera keeps its device alive. It is physically connected while the system is
// initialised and the device belongs to the current configuration. After SystemShutdown or a new
// configuration it stays a valid object, but it is closed, and opening, capturing, tuning,
// temperatures and cover movements fail with -6 until the same device is back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <Eigen/Dense>

#include "QOB/QOB.h"
#include "camera/device_state.h"
#include "camera/limits.h"
#include "camera/results.h"
#include "core/refusal.h"
#include "registry/registry.h"
#include "render/optics.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

class CameraCore {
public:
    const devices::DeviceProfile& profile() const { return device_->profile(); }
    const CameraLimits& limits() const { return limits_; }
    const Optics& optics() const { return optics_; }
    const CameraResults& results() const { return results_; }

    bool open();
    bool is_open();
    void close();
    bool connected() const;

    bool set_bandwidth(float mb_s);

    bool check_roi(const char* operation, const QOB::ROI& roi) const;
    QOB::ROI adjust_roi(const QOB::ROI& roi) const;
    QOB::ROIRange roi_range() const;

    // Cover movements; wait: return when the cover is there.
    bool move_cover(const char* operation, bool open, bool wait);
    bool cover_status(const char* operation, QOB::ProtectiveCoverStatus* status);

    virtual ~CameraCore() = default;

protected:
    using Clock = std::chrono::steady_clock;

    // model: "X1" or "X2", the prefix of the operations' names in messages.
    CameraCore(std::shared_ptr<devices::VirtualDevice> device, std::shared_ptr<DeviceState> state,
               const char* model);

    std::string operation(const char* name) const { return model_ + "::" + name; }
    // Closes the camera, ends its results and frees the device (Destroy).
    void end_core();
    // Whether the camera may use the device now; with optics, also that the cover lets light in.
    // Sets the error naming operation when not.
    bool ready(const char* operation, bool optics);
    std::uint64_t captures_so_far();
    // Counts a successful capture that started as the device's k-th.
    void count_capture(std::uint64_t k);
    // Remembers what the device's latest 3-D capture truly saw (the emulator's ground truth)
    // and, under the patterns fidelity, what its pattern images are recorded again from.
    void keep_capture(const Frame& frame, const World& world, const Request3D& request);
    void take_time(double acquisition_ms, Clock::time_point started) const;
    // How warm a part is now (operation names the call in errors).
    bool part_temperature_now(const char* operation, QOB::CameraTempSelector part, float* celsius);
    // The transform of the reference camera's frame into the frame of the scene's first board,
    // or false with -5 when the scene has none.
    bool reference_to_board(const char* operation, const World& world,
                            Eigen::Matrix4d* transform) const;
    // A 2-D renderer for tuning at the device's current capture count; each call draws new noise
    // and takes a real device's time. optics: the camera whose view is rendered.
    std::function<void(const Request2D&, Frame*)> tuning_renderer(const Optics& optics,
                                                                  const World& world);
    float bandwidth();
    void set_bandwidth_unchecked(float mb_s);
    bool refuse(const char* operation, const Refusal& refusal) const;

    const std::shared_ptr<devices::VirtualDevice> device_;
    const std::shared_ptr<DeviceState> state_;
    const std::string model_;
    const CameraLimits limits_;
    const Optics optics_;
    CameraResults results_;

    std::mutex capture_mutex_;
    std::mutex state_mutex_;
    std::atomic<bool> open_{false};  // written under state_mutex_
    Clock::time_point opened_at_;
    bool captured_3d_ = false;  // under state_mutex_

private:
    bool has_cover(const char* operation) const;
    void stop_open_clock();  // with state_mutex_ held

    float bandwidth_;
};

}  // namespace camera
}  // namespace qobemu
