// The device configuration: a JSON list of devices (the schema is in docs/devices.md and
// docs/emulator/configuration.md).
#pragma once

#include <string>
#include <vector>

#include "core/printable.h"
#include "devices/device_profile.h"

namespace qobemu {
namespace devices {

// Largest width or height of a camera: capture results are allocated at full sensor size, so an
// absurd resolution would only fail later and further from its cause.
constexpr int kMaxResolution = 16384;

// Reads a configuration. On refusal returns false with the reason in *why, naming the device by
// its position in the list (from 0) and the field: "device 1: field 'serial': ...". Relative
// file names in scenes resolve against base_directory ("": the working directory).
bool parse_configuration(const std::string& text, std::vector<DeviceProfile>* out,
                         std::string* why, const std::string& base_directory = "");

// Quoting input in messages: see core/printable.h.
using qobemu::printable;

}  // namespace devices
}  // namespace qobemu
