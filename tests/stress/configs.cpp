// Device configurations for the stress run: ten devices (even X1, odd X2) under the same serial
// numbers in every configuration, small sensors and no simulated device time, so that a capture
// costs little even under the thread sanitizer.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"

namespace stress {
namespace {

// Shared by all threads (no thread owns it): an X1 that sees a marker board.
constexpr int kBoardDevice = 8;

const char* const kBoard =
    R"({"type": "board", "center": [0, 0, 300], "rotation": [0.1, -0.15, 0.05],
    "size": [190, 150],
    "markers": [{"code": 1, "x": -60, "y": -40, "r0": 8}, {"code": 3, "x": 60, "y": -40, "r0": 8},
                {"code": 5, "x": -60, "y": 40, "r0": 8}, {"code": 7, "x": 60, "y": 40, "r0": 8}],
    "grid": {"rows": 3, "cols": 4, "spacing": 20, "radius": 5}})";

// A part for the scenes, written once per run: a tetrahedron as binary STL in a file of its own,
// removed when the run ends.
class PartFile {
public:
    PartFile() {
        char name[] = "/tmp/qob-stress-part-XXXXXX.stl";
        const int fd = mkstemps(name, 4);
        if (fd < 0) return;
        const float corners[4][3] = {{0, 0, 0}, {40, 0, 0}, {0, 40, 0}, {0, 0, 40}};
        const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        std::string bytes(80, ' ');
        const std::uint32_t count = 4;
        bytes.append(reinterpret_cast<const char*>(&count), 4);
        for (const auto& face : faces) {
            bytes.append(12, '\0');  // the normal, which readers ignore
            for (const int corner : face) {
                bytes.append(reinterpret_cast<const char*>(corners[corner]), 12);
            }
            bytes.append(2, '\0');
        }
        const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        close(fd);
        if (written) path_ = name;
    }
    ~PartFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string objects() {
    static const PartFile part;
    return R"([{"type": "plane", "point": [0, 0, 600], "normal": [0, 0, -1]},
    {"type": "sphere", "center": [30, 0, 420], "radius": 40},
    {"type": "box", "center": [-60, 20, 450], "size": [50, 40, 30], "rotation": [0.2, 0.3, 0]},
    {"type": "cylinder", "center": [0, -50, 480], "axis": [1, 0, 0], "radius": 15,
     "length": 80},
    {"type": "mesh", "file": ")" +
           part.path() + R"(", "translation": [-20, 30, 380], "rotation": [0.3, 0.2, 0.1],
     "name": "part"}])";
}

std::string resolution(int device, int width, int height) {
    const std::string one =
        R"({"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) + "}";
    return is_x2(device) ? "[" + one + ", " + one + "]" : one;
}

// variant picks the scene and the device faults.
std::string device(int i, int variant) {
    std::string d = R"({"model": ")" + std::string(is_x2(i) ? "X2" : "X1") + R"(", "serial": ")" +
                    serial(i) + R"(", "time_scale": 0)";
    if (i == kBoardDevice) {
        // Markers large enough to be found at this size, so the tools get past their refusals.
        return d + ", \"resolution\": " + resolution(i, 128, 96) + R"(, "scene": {"noise": )" +
               (variant % 2 ? "true" : "false") + R"(, "objects": [)" + kBoard + "]}" +
               R"(, "drift": {"rotation": [0, 0.002, 0.001], "translation": [0.2, 0, 0]}})";
    }
    switch (variant % 4) {
        case 0:  // the default scene
            d += ", \"resolution\": " + resolution(i, 64, 48);
            break;
        case 1:
            d += ", \"resolution\": " + resolution(i, 80, 64) + R"(, "scene": {"seed": )" +
                 std::to_string(i) + R"(, "noise": true, "objects": )" + objects() + "}" +
                 R"(, "drift": {"rotation": [0, 0.001, 0], "translation": [0.5, 0, 0]})" +
                 R"(, "fidelity": "patterns")";
            break;
        case 2:
            d += ", \"resolution\": " + resolution(i, 128, 96) +
                 R"(, "scene": {"noise": false, "objects": [)" + kBoard + "]}" +
                 R"(, "pose": {"rotation": [0.01, 0, 0], "translation": [0, 2, 0]})" +
                 R"(, "scale_error": 0.002)";
            break;
        default:
            d += ", \"resolution\": " + resolution(i, 72, 56) + R"(, "protective_cover": )" +
                 (i % 3 == 0 ? "true" : "false") + R"(, "port_type": "GigE")" +
                 (i % 3 == 1 ? R"(, "fidelity": "patterns")" : "");
            break;
    }
    return d + "}";
}

std::string configuration(int variant) {
    std::string c = "[";
    for (int i = 0; i < kDevices; ++i) {
        if (i > 0) c += ",\n";
        c += device(i, variant + i);
    }
    return c + "]";
}

}  // namespace

const std::vector<std::string>& configurations() {
    static const std::vector<std::string> all = {configuration(0), configuration(1),
                                                 configuration(2), configuration(3)};
    return all;
}

const std::vector<std::string>& bad_configurations() {
    static const std::vector<std::string> all = {
        "",
        "[",
        R"([{"model": "X3", "serial": "STRESS-0"}])",
        R"([{"model": "X1", "serial": "STRESS-0", "resolution": {"width": 0, "height": 4}}])",
        R"([{"model": "X1", "serial": "STRESS-0", "scene": {"objects": [{"type": "board",
            "center": [0, 0, 400], "size": [10, 10], "markers": [{"code": 0, "x": 0, "y": 0,
            "r0": 1}]}]}}])",
        R"([{"model": "X1", "serial": "STRESS-0"}, {"model": "X1", "serial": "STRESS-0"}])",
    };
    return all;
}

}  // namespace stress
