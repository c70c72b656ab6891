// The settings file of an X1 or X2: a JSON object holding what a camera object keeps besides its
// results.
//
//   {
//     "format": "QOB camera settings", "version": 1,
//     "model": "X1", "serial": "QX1A23040017",
//     "white_balance": {"red": 1.0, "green": 1.0, "blue": 1.0},
//     "bandwidth_mb_s": 400.0,
//     "custom_transform": {"coordinate_select": "Disabled",
//                          "matrix": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]},
//     "capture_options": null
//   }
//
// "capture_options" is null when none are saved on the device, else an object with every field
// of the model's CaptureOptions under its own name: numbers and booleans as such, enumerations
// by name ("smoothness" "Off", "Weak", ...; "capture_mode" "Normal", ...; the X2's
// "projector_color" "Red", "Green", "Blue" or "White" and "transform_to_camera" "Left" or
// "Right"), "roi" as {"x", "y", "width", "height"}, and the HDR arrays as lists of three. Every
// key must be present and no other may be; integer fields take only integers.
//
// The X2 balances each camera on its own, so its "white_balance" is
// {"left": {"red", "green", "blue"}, "right": {"red", "green", "blue"}}, and its
// "coordinate_select" is one of "Disabled", "CameraLeft", "CameraRight", "CaliBoard" (the X1's:
// "Disabled", "Camera", "CaliBoard").
//
// The serial may be another device's (settings move between units of one model); the model may
// not. Loading is all or nothing: a file that fails any check changes nothing (-9, the key and
// the reason in the message); a missing file is -4, a folder -8, a null name -1. Saving writes a
// temporary file renamed over the target, so a failed save leaves the old file whole.
#pragma once

#include <optional>
#include <string>

#include "devices/device_profile.h"
#include "camera/limits.h"
#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

template <class Options, class Transform, int Cameras>
struct CameraSettings {
    static constexpr int kCameras = Cameras;
    double balance[Cameras][3];  // per camera: red, green, blue
    float bandwidth_mb_s = 0.0f;
    Transform transform;
    std::optional<Options> options;

    CameraSettings() {
        for (auto& camera : balance)
            for (double& ratio : camera) ratio = 1.0;
    }
};

using X1Settings = CameraSettings<QOB::X1::CaptureOptions, QOB::X1::CustomTransformOptions, 1>;
using X2Settings = CameraSettings<QOB::X2::CaptureOptions, QOB::X2::CustomTransformOptions, 2>;

std::string settings_to_json(const X1Settings& settings, const devices::DeviceProfile& profile);
std::string settings_to_json(const X2Settings& settings, const devices::DeviceProfile& profile);

// Reads the shape and types of a settings file. False with *why naming the key
// ("capture_options.gain_2d: must be a number").
bool settings_from_json(const std::string& text, X1Settings* out, std::string* why);
bool settings_from_json(const std::string& text, X2Settings* out, std::string* why);

// Writes the settings file (operation names the call in errors).
bool save_settings_file(const char* operation, const char* file_name, const X1Settings& settings,
                        const devices::DeviceProfile& profile);
bool save_settings_file(const char* operation, const char* file_name, const X2Settings& settings,
                        const devices::DeviceProfile& profile);

// Reads a settings file and checks every value against the device, as the camera's own setters
// and option checks would; false with the last error set, *out untouched.
bool load_settings_file(const char* operation, const char* file_name,
                        const devices::DeviceProfile& profile, const CameraLimits& limits,
                        X1Settings* out);
bool load_settings_file(const char* operation, const char* file_name,
                        const devices::DeviceProfile& profile, const CameraLimits& limits,
                        X2Settings* out);

}  // namespace camera
}  // namespace qobemu
