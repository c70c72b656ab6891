// One camera core for the X1 and the X2: captures, white balance, the custom transform, automatic
// tuning, saved options and settings files, written once over the model's record (models.h),
// which states what differs. X1Camera and X2Camera add their own methods on top: the X1's balance
// ratios, the X2's per-camera calls and its fixed line scan.
//
// Camera c of a device is 0 for the reference camera (the X1's only one, the X2's left) and 1 for
// the X2's right camera. Each has its own white balance and 2-D image; the 3-D results lie on the
// reference camera's grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>

#include <Eigen/Dense>

#include "QOB/QOB.h"
#include "camera/camera_core.h"
#include "camera/device_state.h"
#include "camera/tuning.h"
#include "registry/registry.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

template <class Model>
class CameraModel : public CameraCore {
public:
    using Handle = typename Model::Handle;
    using Options = typename Model::Options;
    using Transform = typename Model::Transform;
    static constexpr const char* kName = Model::kName;
    static constexpr std::size_t kCameras = Model::kCameras;

    // Whether a device can hold a camera of this model.
    static bool runs_on(const devices::DeviceProfile& profile) { return Model::runs_on(profile); }

    CameraModel(std::shared_ptr<devices::VirtualDevice> device, std::shared_ptr<DeviceState> state);
    // The results a camera owns, at the reference camera's full size, once when it is made; false
    // with the last error set, nothing left allocated.
    virtual bool allocate();
    // Ends the results and frees the device for another camera object (Destroy).
    virtual void end() { end_core(); }

    // options null: the options saved on the device, else the defaults.
    bool capture(const char* operation, const Options* options);

    bool set_custom_transform(const Transform& transform);
    Transform custom_transform();
    // Each camera balanced on its own view.
    bool auto_white_balance(int frames, const Options& options, const QOB::ROI& roi);

    bool save_options(const Options& options);
    bool load_options(Options* options);
    bool auto_capture_setting(Options* options, const QOB::ROI& roi);
    bool auto_hdr_setting(Options* options, const QOB::ROI& roi);
    bool auto_noise_removal_setting(Options* options);

    bool save_settings(const char* file_name);
    bool load_settings(const char* file_name);

protected:
    // Settings that a capture reads, copied under the state mutex.
    struct Settings {
        double balance[kCameras][3];
        Transform transform;
    };

    // What a capture starts from, taken after its checks with capture_mutex_ held.
    struct Start {
        Options options;
        Settings s;
        Clock::time_point started;
        std::uint64_t k = 0;  // the device's capture count: this capture's noise and drift
        World world;
    };
    bool begin_capture(const char* operation, const Options* given, Start* start);
    // A 2-D capture of camera c.
    bool capture_2d_of(const char* operation, std::size_t c, const Options* options);
    // The options a capture uses: the given ones, else the saved ones, else the defaults; false
    // with the error set when they are refused.
    bool options_for(const char* operation, const Options* given, Options* options);
    bool check_options(const char* operation, const Options& options) const;
    Settings settings();

    // Whether the camera is free for a capture or a tuning run, false with the error set when not
    // (the X2 while its line scan runs).
    virtual bool idle(const char* /*operation*/) { return true; }
    // The transform from the reference camera's frame to the frame the points are reported in.
    virtual bool output_transform(const char* operation, const World& world,
                                  const Transform& transform, const Options& options,
                                  Eigen::Matrix4d* output) const = 0;

    double balance_[kCameras][3];  // per camera: red, green, blue; under state_mutex_
    Transform transform_;          // under state_mutex_

private:
    // The options saved on the device for this model; with state_->mutex held.
    std::optional<Options>& saved() { return std::get<std::optional<Options>>(state_->saved); }

    using Tuner = void (*)(const Render2D&, const Request2D&, const QOB::ROI&, const CameraLimits&,
                           Options*);
    // A tuning run on the reference camera's view: checks, then tuner adjusts *options.
    bool tune(const char* operation, Options* options, const QOB::ROI& roi, const Tuner& tuner);
    // The checks before a tuning run that renders images: open, options, ROI, not a replay.
    bool may_tune(const char* operation, const Options& options, const QOB::ROI& roi);
    // The image request of camera c under the current balance.
    Request2D image_request(const Options& options, const Settings& s, std::size_t c) const;

    // The last capture's frames, their memory reused; only under capture_mutex_.
    Frame frame_, images_[kCameras];
};

}  // namespace camera
}  // namespace qobemu
