// What a virtual device is: its model, identity, optics and what it supports. A profile never
// changes once the device exists; configuring the emulator replaces whole devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/rigid.h"
#include "QOB/QOB.h"

namespace qobemu {
namespace scene {
class Scene;
}
}  // namespace qobemu

namespace qobemu {
namespace devices {

struct Recording;

enum class Model { X1, X2 };

const char* model_name(Model model);
// Cameras of a model: 1 for X1, 2 for X2.
int camera_count(Model model);

struct Resolution {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// How a 3-D capture is computed: from the traced geometry and a noise model, or by rendering,
// recording and decoding each projected pattern.
enum class Fidelity { kAnalytic, kPatterns };

struct DeviceProfile {
    Model model = Model::X1;
    std::string serial;
    std::string name;
    std::string factory_date;
    std::string port;
    QOB::PortType port_type = QOB::PortType_USB;
    std::int32_t board_model = 0;
    std::uint32_t colors = 0;         // ProjectorColor bits
    std::uint32_t capture_modes = 0;  // CaptureMode bits
    std::int32_t near_mm = 0;
    std::int32_t far_mm = 0;
    bool protective_cover = false;
    std::vector<Resolution> cameras;  // one per camera: left (index 0), then right

    // Where the device stands in its world and the faults of a real one (see
    // docs/emulator/configuration.md):
    // capture k (from 0) sees the scene through pose, then k times drift.
    std::shared_ptr<const scene::Scene> scene;  // never null in a configured device
    geometry::Rigid pose;                       // reference frame -> scene frame
    geometry::Rigid drift;                      // one more motion per capture
    double scale_error = 0.0;                   // reported points scaled by (1 + s)
    double time_scale = 1.0;                    // share of a capture's acquisition time waited
    Fidelity fidelity = Fidelity::kAnalytic;
    // A replay device plays back the recording in this folder instead of a scene (its scene is
    // empty); empty for every other device. The recording, loaded by load_recordings
    // (replay_recording.h), gives the camera its resolution, intrinsics and extrinsic.
    std::string replay;
    std::shared_ptr<const Recording> recording;

    QOB::CameraID camera_id() const;
    bool supports(QOB::CaptureMode mode) const { return (capture_modes & mode) != 0; }
    QOB::DeviceInfo info() const;
};

// The texts of a DeviceInfo record hold at most this many bytes before their NUL.
constexpr std::size_t kMaxTextBytes = sizeof(QOB::DeviceInfo::name) - 1;

// The profile of a model with every optional field at its default (serial and port left empty,
// the default scene for the model's working distance).
DeviceProfile default_profile(Model model);

// What the emulator offers without configuration: one X1 on USB, one X2 on GigE.
std::vector<DeviceProfile> default_devices();

// Names of the ProjectorColor and CaptureMode bits, as the configuration and Print spell them.
struct BitName {
    std::uint32_t bit;
    const char* name;
};
constexpr std::size_t kColorCount = 4;
constexpr std::size_t kModeCount = 7;
extern const BitName kColorNames[kColorCount];
extern const BitName kModeNames[kModeCount];

// The readable summary that Device::Print writes: a heading, then one "  label  value" line
// per property (summary_line).
std::string summary(const DeviceProfile& profile);
std::string summary_line(const char* label, const std::string& value);

}  // namespace devices
}  // namespace qobemu
