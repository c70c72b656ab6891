// The X1 settings file: a JSON object holding what a camera object keeps besides its results.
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
// of X1::CaptureOptions under its own name: numbers and booleans as such, "smoothness" and
// "capture_mode" by name ("Off", "Normal", ...), "roi" as {"x", "y", "width", "height"}, and
// the four HDR arrays as lists of three. Every key must be present and no other may be; integer
// fields take only integers. The serial may be another device's (settings move between units of
// one model); the model may not.
#pragma once

#include <optional>
#include <string>

#include "devices/device_profile.h"
#include "sdk/QOB.h"

namespace qobemu {
namespace camera {

struct X1Settings {
    double balance[3] = {1.0, 1.0, 1.0};  // red, green, blue
    float bandwidth_mb_s = 0.0f;
    QOB::X1::CustomTransformOptions transform;
    std::optional<QOB::X1::CaptureOptions> options;
};

std::string settings_to_json(const X1Settings& settings, const devices::DeviceProfile& profile);

// Reads the shape and types of a settings file; the camera checks the values' ranges. False with
// *why naming the key ("capture_options.gain_2d: must be a number").
bool settings_from_json(const std::string& text, X1Settings* out, std::string* why);

}  // namespace camera
}  // namespace qobemu
