/*
 * Holds two built-in device descriptions and converts a DeviceSpec for its users. default_spec
 * gives a model's defaults, which default_devices completes with serial, name, date and port. From
 * a spec, info() fills the SDK's DeviceInfo record and summary() builds a readable block of lines.
 * Sets of colours and capture modes travel as bit masks, and bit_names turns them into words
 * through the name tables.
 */
#include "device_spec.h"

#include <cstring>

namespace qobemu {
namespace devices {
namespace {

// The array is taken by reference so that sizeof is 32 and not a pointer's size. A 31-byte text
// fits whole; from 32 bytes on, the first 31 are kept and the last place holds the NUL.
void copy_field(const std::string& text, char (&field)[32]) {
    // Specs are validated to fit with their NUL; the cut only guards against a future caller.
    const std::size_t n = text.size() < sizeof field ? text.size() : sizeof field - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Width of the label column, after the two-space indent; values of labels shorter than this start
// at column 24, counting from 0.
constexpr std::size_t kLabelWidth = 22;

// A mask of Blue and White gives "Blue, White", in the order of the table and not of the bit
// values.
std::string bit_names(std::uint32_t bits, const BitName* names, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if ((bits & names[i].bit) == 0) continue;
        if (!out.empty()) out += ", ";
        out += names[i].name;
    }
    return out.empty() ? "none" : out;
}

}  // namespace

// All kColorCount entries are needed: with fewer, the remaining ones would be zero-initialised and
// hold a null name.
const BitName kColorNames[kColorCount] = {
    {QOB::ProjectorColor_Red, "Red"},
    {QOB::ProjectorColor_Green, "Green"},
    {QOB::ProjectorColor_Blue, "Blue"},
    {QOB::ProjectorColor_White, "White"},
};

const BitName kModeNames[kModeCount] = {
    {QOB::CaptureMode_Fast, "Fast"},
    {QOB::CaptureMode_Normal, "Normal"},
    {QOB::CaptureMode_Ultra, "Ultra"},
    {QOB::CaptureMode_Robust, "Robust"},
    {QOB::CaptureMode_AntiInterReflection, "AntiInterReflection"},
    {QOB::CaptureMode_SwingLineScan, "SwingLineScan"},
    {QOB::CaptureMode_FixedLineScan, "FixedLineScan"},
};

std::string summary_line(const char* label, const std::string& value) {
    std::string out = "  ";
    out += label;
    const std::size_t used = std::strlen(label);
    // Pads to kLabelWidth: "port" gets 18 spaces. A longer label still gets one space, and the
    // comparison comes first because the unsigned difference would wrap to a huge count.
    out.append(used < kLabelWidth ? kLabelWidth - used : 1, ' ');
    return out + value + "\n";
}

const char* model_name(Model model) { return model == Model::X1 ? "X1" : "X2"; }

int camera_count(Model model) { return model == Model::X1 ? 1 : 2; }

// An X2 is reported as both cameras together, not as either one.
QOB::CameraID DeviceSpec::camera_id() const {
    return model == Model::X1 ? QOB::CameraID_0 : QOB::CameraID_Both;
}

QOB::DeviceInfo DeviceSpec::info() const {
    QOB::DeviceInfo out;
    // Clears the record before the fields are set, since copy_field writes nothing beyond a text's
    // NUL.
    std::memset(&out, 0, sizeof out);
    copy_field(name, out.name);
    copy_field(serial, out.sn);
    copy_field(factory_date, out.factroydate);
    copy_field(port, out.port);
    out.type = port_type;
    out.cameraid = camera_id();
    out.boardmodel = board_model;
    // Both support flags are derived from the model, so they cannot contradict it.
    out.support_x2 = model == Model::X2;
    out.support_color = static_cast<QOB::ProjectorColor>(colors);
    out.workingdist_near_mm = near_mm;
    out.workingdist_far_mm = far_mm;
    out.support_capture_mode = static_cast<QOB::CaptureMode>(capture_modes);
    out.support_x1 = model == Model::X1;
    out.support_protective_cover = protective_cover;
    return out;
}

// serial and port are not set here, so a caller has to give them; default_devices does so for both
// devices.
DeviceSpec default_spec(Model model) {
    DeviceSpec spec;
    spec.model = model;
    spec.factory_date = "2024-01-15";
    if (model == Model::X1) {
        spec.name = "QOB X1";
        spec.port_type = QOB::PortType_USB;
        spec.board_model = 101;
        spec.colors = QOB::ProjectorColor_Blue | QOB::ProjectorColor_White;
        spec.capture_modes = QOB::CaptureMode_Fast | QOB::CaptureMode_Normal |
                             QOB::CaptureMode_Ultra | QOB::CaptureMode_Robust |
                             QOB::CaptureMode_AntiInterReflection;
        spec.near_mm = 300;
        spec.far_mm = 600;
        spec.protective_cover = false;
        // One entry per camera, matching camera_count, which summary() prints beside this list.
        spec.cameras = {Resolution{1280, 1024}};
    } else {
        spec.name = "QOB X2";
        spec.port_type = QOB::PortType_GIGE;
        spec.board_model = 201;
        spec.colors = QOB::ProjectorColor_Red | QOB::ProjectorColor_Green |
                      QOB::ProjectorColor_Blue | QOB::ProjectorColor_White;
        spec.capture_modes = QOB::CaptureMode_Fast | QOB::CaptureMode_Normal |
                             QOB::CaptureMode_Ultra | QOB::CaptureMode_Robust |
                             QOB::CaptureMode_AntiInterReflection | QOB::CaptureMode_SwingLineScan |
                             QOB::CaptureMode_FixedLineScan;
        spec.near_mm = 500;
        spec.far_mm = 1500;
        spec.protective_cover = true;
        spec.cameras = {Resolution{1920, 1200}, Resolution{1920, 1200}};
    }
    return spec;
}

std::vector<DeviceSpec> default_devices() {
    DeviceSpec x1 = default_spec(Model::X1);
    x1.serial = "QX1A23040017";
    x1.name = "QOB X1 bench";
    x1.factory_date = "2023-04-18";
    x1.port = "USB3-2.1";

    DeviceSpec x2 = default_spec(Model::X2);
    x2.serial = "QX2B23110342";
    x2.name = "QOB X2 cell";
    x2.factory_date = "2023-11-07";
    x2.port = "GigE-eth1";
    return {x1, x2};
}

std::string summary(const DeviceSpec& spec) {
    std::string cameras;
    for (const Resolution& r : spec.cameras) {
        if (!cameras.empty()) cameras += ", ";
        cameras += std::to_string(r.width) + "x" + std::to_string(r.height);
    }
    const int n = camera_count(spec.model);
    std::string out = "Device \"" + spec.name + "\" (serial " + spec.serial + ")\n";
    // For the built-in X2 this gives "X2, 2 cameras (1920x1200, 1920x1200)"; n picks the singular
    // for one camera.
    out += summary_line("model", std::string(model_name(spec.model)) + ", " + std::to_string(n) +
                                     (n == 1 ? " camera (" : " cameras (") + cameras + ")");
    out += summary_line("factory date", spec.factory_date);
    out += summary_line("port",
                        spec.port + (spec.port_type == QOB::PortType_USB ? " (USB)" : " (GigE)"));
    out += summary_line("board model", std::to_string(spec.board_model));
    out += summary_line("working distance", std::to_string(spec.near_mm) + " to " +
                                                std::to_string(spec.far_mm) + " mm");
    out += summary_line("projector colours", bit_names(spec.colors, kColorNames, kColorCount));
    out += summary_line("capture modes", bit_names(spec.capture_modes, kModeNames, kModeCount));
    out += summary_line("protective cover", spec.protective_cover ? "yes" : "no");
    return out;
}

}  // namespace devices
}  // namespace qobemu
