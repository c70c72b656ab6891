// The camera settings files of the X1 and the X2, as X1::LoadSettingFromFile and
// X2::LoadSettingFromFile read them: every input is loaded as each model's file, against that
// model's default device.
#include <cstdint>
#include <string>

#include "camera/limits.h"
#include "camera/settings_file.h"
#include "devices/device_profile.h"
#include "fuzz_support.h"

namespace {

using namespace qobemu;

// What loads must save and load again to the same settings: a file the camera writes is one it
// reads back.
template <class Settings>
void check_round_trip(const Settings& loaded, const devices::DeviceProfile& profile) {
    const std::string saved = camera::settings_to_json(loaded, profile);
    Settings again;
    std::string why;
    if (!camera::settings_from_json(saved, &again, &why)) {
        fuzz::broken("saved settings do not load again: " + why + "\n" + saved);
    }
    fuzz::require(camera::settings_to_json(again, profile) == saved,
                  "saved settings load again as other settings");
}

template <class Settings>
void load_as(devices::Model model, const char* operation, const char* name) {
    static const devices::DeviceProfile profile = devices::default_profile(model);
    static const camera::CameraLimits limits = camera::limits_for(profile);
    Settings settings;
    if (!camera::load_settings_file(operation, name, profile, limits, &settings)) {
        fuzz::require_refusal(operation);
        return;
    }
    check_round_trip(settings, profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* name = fuzz::input_file().hold(data, size);
    load_as<camera::X1Settings>(devices::Model::X1, "X1::LoadSettingFromFile", name);
    load_as<camera::X2Settings>(devices::Model::X2, "X2::LoadSettingFromFile", name);
    return 0;
}
