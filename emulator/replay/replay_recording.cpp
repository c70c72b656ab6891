/*
 * Loads the recordings that device profiles name, reading each into memory as a whole. For each
 * one it checks the folder, parses the index and compares the memory its frames need with a budget
 * shared by all devices, and only then reads the image, point map and depth map of each frame. The
 * index has to come first because its resolution is what the frame files are checked against. A
 * failure travels up as false or null with its reason, to which the last step adds the device's
 * number.
 */
#include "replay/replay_recording.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "devices/config.h"
#include "core/last_error.h"
#include "formats/files.h"
#include "formats/image_files.h"
#include "formats/npy.h"
#include "formats/ply.h"

namespace qobemu {
namespace devices {
namespace {

// The operation the file readers name in their messages; replaced by the file's own name below.
constexpr const char* kReading = "replay";
constexpr std::size_t kMaxIndexBytes = 16 * 1024 * 1024;

std::string file_text(const std::string& name) { return "replay file '" + printable(name) + "'"; }

// The reader's last error, reworded to name the file as the index gives it.
bool file_refused(const std::string& name, const std::string& path, std::string* why) {
    // Must run straight after the failed read, because the message comes from last-error state
    // that another call could replace.
    std::string reason = error_message();
    const std::string prefix = std::string(kReading) + ": '" + path + "': ";
    // For a folder '/rec', "replay: '/rec/a.png': reason" ends up as "replay file 'a.png':
    // reason"; a message without this prefix is kept whole.
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    // The readers may quote the file's own bytes, which need not be text.
    *why = file_text(name) + ": " + printable(reason);
    return false;
}

bool refused(const std::string& name, const std::string& reason, std::string* why) {
    *why = file_text(name) + ": " + reason;
    return false;
}

std::string size_text(long long width, long long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

bool read_index(const std::string& folder, ReplayIndex* index, std::string* why) {
    const std::string name = "index.json";
    const std::string path = folder + "/" + name;
    InputFile file;
    std::string text;
    if (!file.open(kReading, path.c_str()) || !file.read_all(kMaxIndexBytes, &text)) {
        return file_refused(name, path, why);
    }
    std::string reason;
    if (!parse_replay_index(text, index, &reason)) return refused(name, reason, why);
    return true;
}

bool load_image_file(const Recording& r, const std::string& name, RecordedFrame* frame,
                     std::string* why) {
    const std::string path = r.folder + "/" + name;
    const std::shared_ptr<ImageObject> image = load_image(kReading, path.c_str());
    if (!image) return file_refused(name, path, why);
    // This check also guards the copies below, which read 3 bytes or 1 byte per pixel for the
    // recorded size, not for the image's own.
    if (image->size.width != r.width() || image->size.height != r.height()) {
        return refused(name,
                       "is " + size_text(image->size.width, image->size.height) +
                           "; the recording is " + size_text(r.width(), r.height()),
                       why);
    }
    const std::size_t n = r.pixels();
    frame->image.resize(3 * n);
    if (image->type == QOB::ImageType::BGR8) {
        std::memcpy(frame->image.data(), image->pixels, 3 * n);
    } else {  // grey: every channel the same
        for (std::size_t i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c) frame->image[3 * i + c] = image->pixels[i];
        }
    }
    return true;
}

bool load_point_file(const Recording& r, const std::string& name, RecordedFrame* frame,
                     std::string* why) {
    const std::string path = r.folder + "/" + name;
    const std::shared_ptr<PointMapObject> map =
        load_ply(kReading, path.c_str(), QOB::Size(r.width(), r.height()), r.index.unit);
    if (!map) return file_refused(name, path, why);
    // Copies the coordinates, so the frame does not depend on the map object, whose reference is
    // given up on return.
    frame->points.assign(map->points, map->points + 3 * r.pixels());
    return true;
}

bool load_depth_file(const Recording& r, const std::string& name, RecordedFrame* frame,
                     std::string* why) {
    const std::string path = r.folder + "/" + name;
    NpyMatrix depth;
    if (!read_npy(kReading, path.c_str(), r.pixels(), &depth)) return file_refused(name, path, why);
    // Both sides are compared, not just their product: for a 640 x 480 recording an array of shape
    // (640, 480) holds the right count of values, but its rows and columns are swapped.
    if (depth.rows != std::size_t(r.height()) || depth.cols != std::size_t(r.width())) {
        return refused(name,
                       "has shape (" + std::to_string(depth.rows) + ", " +
                           std::to_string(depth.cols) + "); the recording needs (" +
                           std::to_string(r.height()) + ", " + std::to_string(r.width()) + ")",
                       why);
    }
    frame->depth = std::move(depth.values);
    return true;
}

bool check_folder(const std::string& folder, std::string* why) {
    struct stat info;
    // stat follows symbolic links, so a link to a folder is accepted.
    if (::stat(folder.c_str(), &info) != 0) {
        *why = "field 'replay': folder '" + printable(folder) + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = "field 'replay': '" + printable(folder) + "' is not a folder";
        return false;
    }
    return true;
}

}  // namespace

// budget holds the bytes left for this and later recordings; it is lowered only on success, so a
// failed load leaves it as it was.
std::shared_ptr<const Recording> load_recording(const std::string& folder, std::size_t* budget,
                                                std::string* why) {
    if (!check_folder(folder, why)) return nullptr;
    auto recording = std::make_shared<Recording>();
    recording->folder = folder;
    if (!read_index(folder, &recording->index, why)) return nullptr;
    const Recording& r = *recording;

    // Checked before any frame is read: the index alone says how much memory it asks for.
    const std::size_t per_frame = r.pixels() * kReplayBytesPerPixel;
    const std::size_t frames = r.index.frames.size();
    // Dividing avoids the overflow that per_frame * frames could bring. With 1000 bytes left and
    // 300 per frame the quotient is 3, so three frames fit and a fourth is refused.
    if (per_frame > *budget || frames > *budget / per_frame) {
        *why = file_text("index.json") + ": " + std::to_string(frames) + " frames of " +
               size_text(r.width(), r.height()) + " take " +
               std::to_string((per_frame * frames) >> 20) +
               " MiB; the recordings of one configuration may take at most " +
               std::to_string(kMaxReplayBytes >> 20) + " MiB (" + std::to_string(*budget >> 20) +
               " MiB left)";
        return nullptr;
    }
    // Running out of memory while loading becomes an ordinary refusal, and the partly filled
    // recording is freed with its shared pointer.
    try {
        recording->frames.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const ReplayFrameFiles& files = r.index.frames[i];
            RecordedFrame& frame = recording->frames[i];
            if (!load_image_file(r, files.image, &frame, why) ||
                !load_point_file(r, files.point_map, &frame, why) ||
                !load_depth_file(r, files.depth_map, &frame, why)) {
                return nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        *why = "field 'replay': not enough memory for the recording in '" + printable(folder) + "'";
        return nullptr;
    }
    *budget -= per_frame * frames;
    return recording;
}

// Stops at the first failure, when earlier profiles already have their recordings and resolutions
// set, so the caller is left with a partly changed list. Two devices that name the same folder
// load it twice and pay for it twice.
bool load_recordings(std::vector<DeviceProfile>* profiles, std::string* why) {
    std::size_t budget = kMaxReplayBytes;
    for (std::size_t i = 0; i < profiles->size(); ++i) {
        DeviceProfile& profile = (*profiles)[i];
        if (profile.replay.empty()) continue;
        std::string reason;
        profile.recording = load_recording(profile.replay, &budget, &reason);
        if (!profile.recording) {
            *why = "device " + std::to_string(i) + ": " + reason;
            return false;
        }
        // The recorded size replaces the configured one, so the profile must already have at least
        // one camera entry.
        profile.cameras.front() =
            Resolution{profile.recording->width(), profile.recording->height()};
    }
    return true;
}

}  // namespace devices
}  // namespace qobemu
