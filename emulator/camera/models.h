// What differs between the X1 and the X2, stated once for the camera core (camera_model.h), the
// handle tables and the settings files: the SDK's records, how many cameras the device has, which
// devices the model runs on, and how its options are checked and turned into requests.
#pragma once

#include <cstddef>
#include <optional>

#include "QOB/QOB.h"
#include "camera/device_state.h"
#include "camera/limits.h"
#include "camera/settings_file.h"
#include "camera/x1_options.h"
#include "camera/x2_options.h"
#include "core/refusal.h"
#include "devices/device_profile.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

struct X1Model {
    static constexpr const char* kName = "X1";
    static constexpr std::size_t kCameras = 1;
    // GetAutoNoiseRemovalSetting measures the last 3-D capture when there is one (else a capture
    // of its own); the X2 always captures anew.
    static constexpr bool kNoiseFromLastCapture = true;
    using Handle = QOB::X1;
    using Options = QOB::X1::CaptureOptions;
    using Transform = QOB::X1::CustomTransformOptions;
    using Settings = X1Settings;

    static bool runs_on(const devices::DeviceProfile& profile) { return profile.info().support_x1; }
    static std::optional<Options>& saved(DeviceState& state) { return state.saved_x1; }
    static Verdict check(const Options& options, const devices::DeviceProfile& profile,
                         const CameraLimits& limits) {
        return check_x1_options(options, profile, limits);
    }
    static Request3D request_3d(const Options& options, const devices::DeviceProfile& profile) {
        return camera::request_3d(options, profile);
    }
    static Request2D image_request(const Options& options) { return request_2d(options); }
};

struct X2Model {
    static constexpr const char* kName = "X2";
    static constexpr std::size_t kCameras = 2;
    static constexpr bool kNoiseFromLastCapture = false;
    using Handle = QOB::X2;
    using Options = QOB::X2::CaptureOptions;
    using Transform = QOB::X2::CustomTransformOptions;
    using Settings = X2Settings;

    static bool runs_on(const devices::DeviceProfile& profile) {
        return profile.info().support_x2 && profile.cameras.size() >= kCameras;
    }
    static std::optional<Options>& saved(DeviceState& state) { return state.saved_x2; }
    static Verdict check(const Options& options, const devices::DeviceProfile& profile,
                         const CameraLimits& limits) {
        return check_x2_options(options, profile, limits);
    }
    static Request3D request_3d(const Options& options, const devices::DeviceProfile&) {
        return camera::request_3d(options);
    }
    // Each image is lit in the projector's colour.
    static Request2D image_request(const Options& options) {
        Request2D request = request_2d(options);
        request.color = options.projector_color;
        return request;
    }
};

}  // namespace camera
}  // namespace qobemu
