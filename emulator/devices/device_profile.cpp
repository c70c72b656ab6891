/*
 * Supplies the built-in device profiles and turns a profile into the forms others need.
 * default_profile fills in a model's defaults, and default_devices completes two of them with an
 * identity. info() copies a profile into the fixed-size SDK record, while summary() writes it as
 * aligned text. The two name tables serve both directions: the configuration reader looks names up
 * in them, and bit_names prints from them.
 */
#include "devices/device_profile.h"

#include <cstring>

#include "scene/scene.h"

namespace qobemu {
namespace devices {
namespace {

// The reference to a char[32] makes sizeof give the array size, so at most 31 bytes are copied: a
// 40-byte text is cut to 31 and the NUL goes to field[31].
void copy_field(const std::string& text, char (&field)[32]) {
    // Profiles are validated to fit with their NUL; the cut only guards against a future caller.
    const std::size_t n = text.size() < sizeof field ? text.size() : sizeof field - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

constexpr std::size_t kLabelWidth = 22;

// Lists names in table order. A bit without a table entry is passed over, and no match at all
// gives "none".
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

// The position matters: the configuration reader pairs the index of a matched word with the bit in
// the same entry. Changing a name changes both the accepted configuration and the printed summary.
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
    // Values start in one column: "model" has 5 characters and gets 17 spaces. A label of 22 or
    // more gets one space, and the test also keeps the unsigned subtraction from wrapping.
    out.append(used < kLabelWidth ? kLabelWidth - used : 1, ' ');
    return out + value + "\n";
}

const char* model_name(Model model) { return model == Model::X1 ? "X1" : "X2"; }

int camera_count(Model model) { return model == Model::X1 ? 1 : 2; }

QOB::CameraID DeviceProfile::camera_id() const {
    return model == Model::X1 ? QOB::CameraID_0 : QOB::CameraID_Both;
}

QOB::DeviceInfo DeviceProfile::info() const {
    QOB::DeviceInfo out;
    // Must come before the assignments, which it would otherwise wipe. It also zeroes the unused
    // tail of each text field, so no stray memory reaches the caller.
    std::memset(&out, 0, sizeof out);
    copy_field(name, out.name);
    copy_field(serial, out.sn);
    copy_field(factory_date, out.factroydate);
    copy_field(port, out.port);
    out.type = port_type;
    out.cameraid = camera_id();
    out.boardmodel = board_model;
    out.support_x2 = model == Model::X2;
    // The cast carries a union of bits in an enum type, so the result may be a combination such as
    // Blue | White and has to be tested bit by bit.
    out.support_color = static_cast<QOB::ProjectorColor>(colors);
    out.workingdist_near_mm = near_mm;
    out.workingdist_far_mm = far_mm;
    out.support_capture_mode = static_cast<QOB::CaptureMode>(capture_modes);
    out.support_x1 = model == Model::X1;
    out.support_protective_cover = protective_cover;
    return out;
}

DeviceProfile default_profile(Model model) {
    DeviceProfile profile;
    profile.model = model;
    profile.factory_date = "2024-01-15";
    if (model == Model::X1) {
        profile.name = "QOB X1";
        profile.port_type = QOB::PortType_USB;
        profile.board_model = 101;
        profile.colors = QOB::ProjectorColor_Blue | QOB::ProjectorColor_White;
        profile.capture_modes = QOB::CaptureMode_Fast | QOB::CaptureMode_Normal |
                                QOB::CaptureMode_Ultra | QOB::CaptureMode_Robust |
                                QOB::CaptureMode_AntiInterReflection;
        profile.near_mm = 300;
        profile.far_mm = 600;
        profile.protective_cover = false;
        profile.cameras = {Resolution{1280, 1024}};
    } else {
        profile.name = "QOB X2";
        profile.port_type = QOB::PortType_GIGE;
        profile.board_model = 201;
        profile.colors = QOB::ProjectorColor_Red | QOB::ProjectorColor_Green |
                         QOB::ProjectorColor_Blue | QOB::ProjectorColor_White;
        profile.capture_modes = QOB::CaptureMode_Fast | QOB::CaptureMode_Normal |
                                QOB::CaptureMode_Ultra | QOB::CaptureMode_Robust |
                                QOB::CaptureMode_AntiInterReflection |
                                QOB::CaptureMode_SwingLineScan | QOB::CaptureMode_FixedLineScan;
        profile.near_mm = 500;
        profile.far_mm = 1500;
        profile.protective_cover = true;
        profile.cameras = {Resolution{1920, 1200}, Resolution{1920, 1200}};
    }
    // Needs near_mm and far_mm, so it comes after the model's branch.
    profile.scene = scene::default_scene(profile.near_mm, profile.far_mm);
    return profile;
}

// Built without the configuration reader's checks, so edits here must keep the serials distinct
// and each text within 31 bytes.
std::vector<DeviceProfile> default_devices() {
    DeviceProfile x1 = default_profile(Model::X1);
    x1.serial = "QX1A23040017";
    x1.name = "QOB X1 bench";
    x1.factory_date = "2023-04-18";
    x1.port = "USB3-2.1";

    DeviceProfile x2 = default_profile(Model::X2);
    x2.serial = "QX2B23110342";
    x2.name = "QOB X2 cell";
    x2.factory_date = "2023-11-07";
    x2.port = "GigE-eth1";
    return {x1, x2};
}

std::string summary(const DeviceProfile& profile) {
    std::string cameras;
    for (const Resolution& r : profile.cameras) {
        if (!cameras.empty()) cameras += ", ";
        cameras += std::to_string(r.width) + "x" + std::to_string(r.height);
    }
    // The count comes from the model and the sizes from the camera list, so the two have to agree;
    // default_profile sets one entry for X1 and two for X2.
    const int n = camera_count(profile.model);
    std::string out = "Device \"" + profile.name + "\" (serial " + profile.serial + ")\n";
    out += summary_line("model", std::string(model_name(profile.model)) + ", " + std::to_string(n) +
                                     (n == 1 ? " camera (" : " cameras (") + cameras + ")");
    out += summary_line("factory date", profile.factory_date);
    out += summary_line(
        "port", profile.port + (profile.port_type == QOB::PortType_USB ? " (USB)" : " (GigE)"));
    out += summary_line("board model", std::to_string(profile.board_model));
    out += summary_line("working distance", std::to_string(profile.near_mm) + " to " +
                                                std::to_string(profile.far_mm) + " mm");
    out += summary_line("projector colours", bit_names(profile.colors, kColorNames, kColorCount));
    out += summary_line("capture modes", bit_names(profile.capture_modes, kModeNames, kModeCount));
    out += summary_line("protective cover", profile.protective_cover ? "yes" : "no");
    return out;
}

}  // namespace devices
}  // namespace qobemu
