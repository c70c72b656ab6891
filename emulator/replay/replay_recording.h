// A recording that a replay device plays back, loaded whole when the device is configured: every
// file is read and checked then, so that a bad recording is refused with the file named and a
// configured device never fails later on a missing frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/device_profile.h"
#include "replay/replay_index.h"

namespace qobemu {
namespace devices {

// Bytes one pixel of one frame takes in memory: BGR image (3), points (3 doubles), depth (1).
constexpr std::size_t kReplayBytesPerPixel = 3 + 24 + 8;
// The most memory the recordings of one configuration may hold once loaded, all devices together.
constexpr std::size_t kMaxReplayBytes = std::size_t(1) << 30;

struct RecordedFrame {
    std::vector<unsigned char> image;  // BGR8, width x height x 3
    std::vector<double> points;        // x, y, z in mm, camera frame; NaN where invalid
    std::vector<double> depth;         // mm, width x height
};

struct Recording {
    std::string folder;  // as configured
    ReplayIndex index;   // resolution, intrinsics, extrinsic, file names
    std::vector<RecordedFrame> frames;

    int width() const { return index.width; }
    int height() const { return index.height; }
    std::size_t pixels() const { return std::size_t(index.width) * std::size_t(index.height); }
    // The frame the device's k-th capture plays back (the recording loops).
    const RecordedFrame& frame(std::uint64_t k) const { return frames[k % frames.size()]; }
};

// Loads the recording in folder (relative to the current directory) and checks every file the
// index names. *budget is the memory still allowed for this configuration's recordings; the
// recording's share is taken from it. Null with the reason in *why, naming the file or field:
// "replay file 'frame-001.ply': is truncated".
std::shared_ptr<const Recording> load_recording(const std::string& folder, std::size_t* budget,
                                                std::string* why);

// Loads the recording of every replay device of a parsed configuration, all within
// kMaxReplayBytes, and gives each camera the recording's resolution. False with the reason in
// *why, naming the device by its position: "device 0: replay file 'frame-001.ply': ...".
bool load_recordings(std::vector<DeviceProfile>* profiles, std::string* why);

}  // namespace devices
}  // namespace qobemu
