// What a device remembers between camera objects: how many captures it has made since its
// configuration, how long it has been open (it warms up), the capture options saved on it, where
// its protective cover stands, whether a camera object is using it, and what the emulator's
// control API reports of its last 3-D capture.
//
// The state belongs to one VirtualDevice. A new configuration or a reset makes new devices, so
// their state starts again from nothing; SystemShutdown and SystemInit keep it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "QOB/QOB.h"
#include "camera/cover.h"
#include "registry/registry.h"
#include "render/pattern_images.h"
#include "render/truth.h"

namespace qobemu {
namespace camera {

struct DeviceState {
    std::mutex mutex;  // held only for short reads and writes of the fields below
    bool has_camera = false;
    std::uint64_t captures = 0;  // successful Capture and Capture2D calls since the configuration
    double open_seconds = 0.0;   // time open, of camera objects that have since closed
    // Per model, the capture options saved on the device (SaveCaptureOptionParameters).
    std::tuple<std::optional<QOB::X1::CaptureOptions>, std::optional<QOB::X2::CaptureOptions>>
        saved;
    ProtectiveCover cover;
    // What the last 3-D capture truly saw (null before the first, and on replay devices).
    std::shared_ptr<const Truth> truth;
    // What its pattern images are recorded again from (null unless it was made under the
    // patterns fidelity).
    std::shared_ptr<const PatternCapture> patterns;
    std::uint64_t projections = 0;  // qobemu_project renderings since the configuration
};

// The state of a device, made on first use.
std::shared_ptr<DeviceState> state_of(const std::shared_ptr<devices::VirtualDevice>& device);

// The current configuration's device with that serial number, when it images a scene, and its
// state; null with the last error set as "<operation>: <reason>" when there is no such device
// (-4) or it replays a recording (-5, the reason ending "replays a recording and <lacks>").
std::shared_ptr<DeviceState> scene_device(const char* serial, const char* operation,
                                          const char* lacks,
                                          std::shared_ptr<devices::VirtualDevice>* device);

// What the last 3-D capture of the current configuration's device with that serial number truly
// saw; null with the last error set as "<operation>: <reason>" when there is no such device or
// capture.
std::shared_ptr<const Truth> last_truth(const char* serial, const char* operation);

// What the pattern images of that device's last 3-D capture are recorded from; null with the
// last error set as for last_truth, and -5 for a device whose captures project no patterns.
std::shared_ptr<const PatternCapture> last_patterns(const char* serial, const char* operation);

// Forgets every device's state (emulator reset).
void clear_device_states();

}  // namespace camera
}  // namespace qobemu
