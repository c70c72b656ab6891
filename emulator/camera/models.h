// What differs between the X1 and the X2, stated once for the camera core (camera_model.h) and
// the handle tables: the SDK's class, the settings file's record, how many cameras the device has
// and which devices the model runs on. Each model's options are checked and turned into requests
// by the overloads of x1_options.h and x2_options.h.
#pragma once

#include <cstddef>

#include "QOB/QOB.h"
#include "camera/settings_file.h"
#include "devices/device_profile.h"

namespace qobemu {
namespace camera {

template <class SdkClass, class SettingsRecord, std::size_t Cameras>
struct ModelRecords {
    using Handle = SdkClass;
    using Options = typename SdkClass::CaptureOptions;
    using Transform = typename SdkClass::CustomTransformOptions;
    using Settings = SettingsRecord;
    static constexpr std::size_t kCameras = Cameras;
};

struct X1Model : ModelRecords<QOB::X1, X1Settings, 1> {
    static constexpr const char* kName = "X1";
    // GetAutoNoiseRemovalSetting measures the last 3-D capture when there is one (else a capture
    // of its own); the X2 always captures anew.
    static constexpr bool kNoiseFromLastCapture = true;
    static bool runs_on(const devices::DeviceProfile& profile) { return profile.info().support_x1; }
};

struct X2Model : ModelRecords<QOB::X2, X2Settings, 2> {
    static constexpr const char* kName = "X2";
    static constexpr bool kNoiseFromLastCapture = false;
    static bool runs_on(const devices::DeviceProfile& profile) {
        return profile.info().support_x2 && profile.cameras.size() >= kCameras;
    }
};

}  // namespace camera
}  // namespace qobemu
