// The device configuration: a JSON list of devices (the schema is in the README).
#pragma once

#include <string>
#include <vector>

#include "device_profile.h"

namespace qobemu {
namespace devices {

// Largest width or height of a camera: capture results are allocated at full sensor size, so an
// absurd resolution would only fail later and further from its cause.
constexpr int kMaxResolution = 16384;

// Reads a configuration. On refusal returns false with the reason in *why, naming the device by
// its position in the list (from 0) and the field: "device 1: field 'serial': ...".
bool parse_configuration(const std::string& text, std::vector<DeviceProfile>* out,
                         std::string* why);

// The text with control characters and bytes that are not UTF-8 written as \xNN, so that an
// error message quoting input (a file name, what the JSON reader last read) stays readable.
std::string printable(const std::string& text);

}  // namespace devices
}  // namespace qobemu
