// Device configurations for the stress run: ten devices (even X1, odd X2) under the same serial
// numbers in every configuration, small sensors and no simulated device time, so that a capture
// costs little even under the thread sanitizer.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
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

int pick(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// A value in [low, high], now and then one of its ends: the emulator's ranges include them.
std::string value_in(std::mt19937_64& rng, double low, double high) {
    const int end = pick(rng, 0, 9);
    const double value =
        end == 0 ? low : end == 1 ? high : std::uniform_real_distribution<double>(low, high)(rng);
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// What the emulator must refuse as a material: a value out of range, a field unknown or of the
// other type, a type it does not know, or no object at all.
const char* const kWrongMaterials[] = {
    R"({"type": "plastic", "roughness": 0})",
    R"({"type": "metal", "roughness": 1.5})",
    R"({"type": "plastic", "specular": 0.3})",
    R"({"type": "plastic", "specular": -0.01})",
    R"({"type": "metal", "color": [0.5, 1.2, 0.5]})",
    R"({"type": "metal", "color": [0.5, 0.5]})",
    R"({"type": "metal", "roughness": "rough"})",
    R"({"type": "plastic", "color": [1, 1, 1]})",
    R"({"type": "metal", "specular": 0.04})",
    R"({"type": "diffuse", "roughness": 0.2})",
    R"({"type": "plastic", "ior": 1.5})",
    R"({"type": "glass"})",
    R"({"type": 3})",
    R"({"roughness": 0.2})",
    R"("metal")",
    R"([0.1, 0.04])",
};

// A scene object's material: each type, its fields now given and now left to the defaults.
std::string material(std::mt19937_64& rng) {
    switch (pick(rng, 0, 2)) {
        case 0:
            return R"({"type": "diffuse"})";
        case 1: {
            std::string m = R"({"type": "plastic")";
            if (pick(rng, 0, 3) > 0) m += R"(, "roughness": )" + value_in(rng, 0.01, 1);
            if (pick(rng, 0, 3) > 0) m += R"(, "specular": )" + value_in(rng, 0, 0.25);
            return m + "}";
        }
        default: {
            std::string m = R"({"type": "metal")";
            if (pick(rng, 0, 3) > 0) m += R"(, "roughness": )" + value_in(rng, 0.01, 1);
            if (pick(rng, 0, 3) > 0) {
                m += R"(, "color": [)" + value_in(rng, 0, 1) + ", " + value_in(rng, 0, 1) + ", " +
                     value_in(rng, 0, 1) + "]";
            }
            return m + "}";
        }
    }
}

// The key and value that give an object the material, or nothing. wrong: one the emulator
// refuses.
std::string with_material(std::mt19937_64* rng, bool wrong) {
    if (rng == nullptr || (!wrong && pick(*rng, 0, 2) == 0)) return "";
    constexpr int kWrong = sizeof kWrongMaterials / sizeof kWrongMaterials[0];
    return std::string(R"(, "material": )") +
           (wrong ? std::string(kWrongMaterials[pick(*rng, 0, kWrong - 1)]) : material(*rng));
}

constexpr int kSceneObjects = 5;

// The scene of a few objects; with rng, most of them shiny in random ways (and the one of
// index wrong, if any, with a material the emulator refuses).
std::string objects(std::mt19937_64* rng = nullptr, int wrong = -1) {
    static const PartFile part;
    return R"([{"type": "plane", "point": [0, 0, 600], "normal": [0, 0, -1])" +
           with_material(rng, wrong == 0) + R"(},
    {"type": "sphere", "center": [30, 0, 420], "radius": 40)" +
           with_material(rng, wrong == 1) + R"(},
    {"type": "box", "center": [-60, 20, 450], "size": [50, 40, 30], "rotation": [0.2, 0.3, 0])" +
           with_material(rng, wrong == 2) + R"(},
    {"type": "cylinder", "center": [0, -50, 480], "axis": [1, 0, 0], "radius": 15,
     "length": 80)" + with_material(rng, wrong == 3) +
           R"(},
    {"type": "mesh", "file": ")" +
           part.path() + R"(", "translation": [-20, 30, 380], "rotation": [0.3, 0.2, 0.1],
     "name": "part")" + with_material(rng, wrong == 4) +
           "}]";
}

// The marker board; a board refuses any material, so one with a material is a wrong one.
std::string board(bool with_material) {
    if (!with_material) return kBoard;
    std::string b = kBoard;
    return b.insert(b.rfind('}'), R"(, "material": {"type": "diffuse"})");
}

std::string resolution(int device, int width, int height) {
    const std::string one =
        R"({"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) + "}";
    return is_x2(device) ? "[" + one + ", " + one + "]" : one;
}

// variant picks the scene and the device faults; scene_objects and the_board stand in for the
// plain scene and board.
std::string device(int i, int variant, const std::string& scene_objects = objects(),
                   const std::string& the_board = kBoard) {
    std::string d = R"({"model": ")" + std::string(is_x2(i) ? "X2" : "X1") + R"(", "serial": ")" +
                    serial(i) + R"(", "time_scale": 0)";
    if (i == kBoardDevice) {
        // Markers large enough to be found at this size, so the tools get past their refusals.
        return d + ", \"resolution\": " + resolution(i, 128, 96) + R"(, "scene": {"noise": )" +
               (variant % 2 ? "true" : "false") + R"(, "objects": [)" + the_board + "]}" +
               R"(, "drift": {"rotation": [0, 0.002, 0.001], "translation": [0.2, 0, 0]}})";
    }
    switch (variant % 4) {
        case 0:  // the default scene
            d += ", \"resolution\": " + resolution(i, 64, 48);
            break;
        case 1:
            d += ", \"resolution\": " + resolution(i, 80, 64) + R"(, "scene": {"seed": )" +
                 std::to_string(i) + R"(, "noise": true, "objects": )" + scene_objects + "}" +
                 R"(, "drift": {"rotation": [0, 0.001, 0], "translation": [0.5, 0, 0]})" +
                 R"(, "fidelity": "patterns")";
            break;
        case 2:
            d += ", \"resolution\": " + resolution(i, 128, 96) +
                 R"(, "scene": {"noise": false, "objects": [)" + the_board + "]}" +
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

std::string configuration_with_materials(std::mt19937_64& rng, bool refused) {
    // Each scene of objects draws its own materials; a refused configuration has one wrong
    // material, on an object of one of those scenes or on the marker board.
    const int variant = pick(rng, 0, 3);
    std::vector<int> scenes;
    for (int i = 0; i < kDevices; ++i) {
        if (i != kBoardDevice && (variant + i) % 4 == 1) scenes.push_back(i);
    }
    const int wrong_device =
        !refused ? -1
                 : pick(rng, 0, 5) == 0 ? kBoardDevice
                                        : scenes[std::size_t(pick(rng, 0, int(scenes.size()) - 1))];
    std::string c = "[";
    for (int i = 0; i < kDevices; ++i) {
        if (i > 0) c += ",\n";
        const int wrong = i == wrong_device ? pick(rng, 0, kSceneObjects - 1) : -1;
        c += device(i, variant + i, objects(&rng, wrong), board(i == wrong_device));
    }
    return c + "]";
}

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
