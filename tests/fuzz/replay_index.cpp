// The index of a recording (index.json), as a replay device's configuration reads it. The text is
// parsed on its own first; an index that parses is then loaded as the index.json of a small
// recording whose frames exist, so that the file names, the resolution and the memory bound it
// gives meet the loader of the whole recording.
//
// The loader takes a folder and reads index.json itself, so the input is written there as a file:
// only indexes that parse reach it, which keeps the run fast without a seam in the loader.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/depth_files.h"
#include "formats/files.h"
#include "formats/image_files.h"
#include "formats/ply.h"
#include "devices/config.h"
#include "replay/replay_index.h"
#include "replay/replay_recording.h"
#include "fuzz_support.h"

namespace {

using namespace qobemu;

// The recording the seed indexes name, 3 x 2 pixels (make_corpus.py writes the same kinds of files
// for the corpus replay): frame-000 a colour PNG, a binary PLY and a float64 .npy; frame-001 a
// grey PNG, an ASCII PLY and a float64 .npy.
constexpr int kWidth = 3;
constexpr int kHeight = 2;

class RecordingFolder {
public:
    RecordingFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qob-fuzz-replay-XXXXXX";
        if (!mkdtemp(&pattern[0])) fuzz::broken("mkdtemp failed");
        path = pattern;
        for (int frame = 0; frame < 2; ++frame) write_frame(frame);
    }
    ~RecordingFolder() {
        for (const std::string& name : written_) ::unlink((path + "/" + name).c_str());
        ::unlink((path + "/index.json").c_str());
        ::rmdir(path.c_str());
    }
    RecordingFolder(const RecordingFolder&) = delete;
    RecordingFolder& operator=(const RecordingFolder&) = delete;

    void hold_index(const std::string& text) { write("index.json", text); }

    std::string path;

private:
    void write(const std::string& name, const std::string& bytes) {
        if (!write_whole_file("fuzz", (path + "/" + name).c_str(), bytes)) {
            fuzz::broken("cannot write " + name + " of the recording");
        }
    }

    void write_frame(int frame) {
        const std::size_t n = std::size_t(kWidth) * kHeight;
        const QOB::Size size(kWidth, kHeight);
        const std::string stem = "frame-00" + std::to_string(frame);
        std::vector<unsigned char> pixels(3 * n);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(40 * i + frame);
        std::vector<double> points(3 * n), depth(n);
        for (std::size_t i = 0; i < n; ++i) {
            points[3 * i] = double(i) - 1.5;
            points[3 * i + 1] = 0.25 * double(frame);
            points[3 * i + 2] = depth[i] = 300.0 + double(i);
        }
        points[3] = points[4] = points[5] = depth[1] = std::nan("");

        std::string file;
        const auto type = frame == 0 ? QOB::ImageType::BGR8 : QOB::ImageType::Mono8;
        if (!encode_image("fuzz", "frame.png", type, size, pixels.data(), &file)) {
            fuzz::broken("cannot encode the recording's image");
        }
        write(stem + ".png", file);
        written_.push_back(stem + ".png");
        if (!save_ply("fuzz", (path + "/" + stem + ".ply").c_str(), size, points.data(), nullptr,
                      {}, QOB::PointMapUnit::Millimeter, frame == 0)) {
            fuzz::broken("cannot write the recording's point map");
        }
        written_.push_back(stem + ".ply");
        encode_depth_map(true, size, depth.data(), &file);
        write(stem + ".npy", file);
        written_.push_back(stem + ".npy");
    }

    std::vector<std::string> written_;
};

RecordingFolder& recording_folder() {
    static RecordingFolder folder;
    return folder;
}

bool finite(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

bool inside_folder(const std::string& name) {
    if (name.empty() || name.size() > devices::kMaxReplayNameBytes || name[0] == '/' ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    return ("/" + name + "/").find("/../") == std::string::npos;
}

void check_index(const devices::ReplayIndex& index) {
    using devices::kMaxResolution;
    fuzz::require(index.width >= 1 && index.width <= kMaxResolution && index.height >= 1 &&
                      index.height <= kMaxResolution,
                  "an index accepted with a resolution out of range");
    fuzz::require(!index.frames.empty() && index.frames.size() <= devices::kMaxReplayFrames,
                  "an index accepted with no frames or too many");
    const float* k = index.camera_matrix;
    fuzz::require(finite(k, 9) && k[0] > 0 && k[4] > 0 && k[8] == 1,
                  "an index accepted with a camera matrix that is no pinhole");
    fuzz::require(
        finite(index.distortion, 5) && finite(index.extrinsic, 16) && index.extrinsic[15] == 1,
        "an index accepted with values that are not finite");
    for (const auto& frame : index.frames) {
        fuzz::require(inside_folder(frame.image) && inside_folder(frame.point_map) &&
                          inside_folder(frame.depth_map),
                      "an index accepted that names a file outside its folder");
    }
}

void check_recording(const devices::Recording& recording, const devices::ReplayIndex& index,
                     std::size_t budget) {
    // Only the folder's own size has files that fit.
    fuzz::require(recording.width() == kWidth && recording.height() == kHeight,
                  "a recording loaded at another size than its files");
    fuzz::require(recording.frames.size() == index.frames.size(),
                  "a recording loaded with another count of frames than its index");
    const std::size_t n = recording.pixels();
    fuzz::require(budget == devices::kMaxReplayBytes -
                                index.frames.size() * n * devices::kReplayBytesPerPixel,
                  "a recording that took another share of memory than it holds");
    double sum = 0.0;
    for (const auto& frame : recording.frames) {
        fuzz::require(
            frame.image.size() == 3 * n && frame.points.size() == 3 * n && frame.depth.size() == n,
            "a recorded frame whose storage does not match its size");
        for (std::size_t i = 0; i < 3 * n; ++i) sum += frame.image[i] + frame.points[i];
        for (std::size_t i = 0; i < n; ++i) sum += frame.depth[i];
    }
    fuzz::keep(sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    devices::ReplayIndex index;
    index.serial = "untouched";
    std::string why;
    if (!devices::parse_replay_index(text, &index, &why)) {
        fuzz::require(!why.empty(), "an index refused without a reason");
        fuzz::require(index.serial == "untouched" && index.frames.empty(),
                      "a refused index that changed the output");
        return 0;
    }
    check_index(index);

    RecordingFolder& folder = recording_folder();
    folder.hold_index(text);
    std::size_t budget = devices::kMaxReplayBytes;
    const auto recording = devices::load_recording(folder.path, &budget, &why);
    if (!recording) {
        fuzz::require(why.rfind("replay file '", 0) == 0, "a recording refused without its file");
        fuzz::require(budget == devices::kMaxReplayBytes, "a refused recording that took memory");
        return 0;
    }
    check_recording(*recording, index, budget);
    return 0;
}
