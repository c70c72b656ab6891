// The index of a recording (index.json in the recording's folder), as examples/record.py writes
// it; docs/emulator/replay.md documents the schema. Reading it is pure: no file is touched
// here, so that malformed indexes can be fed to it directly.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "QOB/QOB.h"

namespace qobemu {
namespace devices {

// The one format version this emulator reads.
constexpr int kReplayFormatVersion = 1;
// Frames a recording may list; the memory bound (replay_recording.h) usually bites first.
constexpr std::size_t kMaxReplayFrames = 10000;
// Longest file name (path relative to the recording's folder) an index may give.
constexpr std::size_t kMaxReplayNameBytes = 1024;

struct ReplayFrameFiles {
    std::string image;      // PNG (any image file the emulator reads), BGR8 or grey
    std::string point_map;  // organised PLY, camera frame
    std::string depth_map;  // .npy, float64 or float32, shape (height, width)
};

struct ReplayIndex {
    std::string serial;  // of the device recorded; for the user's information
    int width = 0;
    int height = 0;
    float camera_matrix[9] = {};  // K row by row, as GetIntrinsicParameters reports it
    float distortion[5] = {};     // k1, k2, p1, p2, k3
    float extrinsic[16] = {};     // camera -> projector, row by row, as GetExtrinsicMatrix
    QOB::PointMapUnit::Enum unit = QOB::PointMapUnit::Millimeter;  // of the PLY files
    std::vector<ReplayFrameFiles> frames;
};

// Reads the text of an index. False with the reason in *why, naming the field:
// "field 'frames[2].depth_map': must be a file name (text)".
bool parse_replay_index(const std::string& text, ReplayIndex* out, std::string* why);

}  // namespace devices
}  // namespace qobemu
