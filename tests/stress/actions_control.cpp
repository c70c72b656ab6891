// The emulator control API, called while other threads use the SDK: new configurations, resets,
// injected answers (which any thread's next call of the operation receives) and the journal.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "qob_emulator.h"

namespace stress {
namespace {

// One action in so many of its kind does its work: these end every camera's link to its device
// (or every object), so they come now and then, not all the time.
const int kConfigureOdds = 12;
const int kResetOdds = 20;

const char* const kOperations[] = {
    "SystemInit",
    "SystemListDevices",
    "SystemFindDevice",
    "GetVersion",
    "GetLastErrorMessage",
    "Device::GetDeviceInfo",
    "Device::GetNetworkConfig",
    "Image::Create",
    "Image::Clone",
    "Image::GetSize",
    "Image::SaveImage",
    "PointMap::Clone",
    "PointMap::Save",
    "DetectCodedCircleMarker",
    "TestAccuracy",
    "Compensator_FixedMarkers::Update",
    "X1::Create",
    "X1::Open",
    "X1::Capture",
    "X1::GetPointMap",
    "X1::Destroy",
    "X1::GetIntrinsicParameters",
    "X2::Create",
    "X2::Capture",
    "X2::GetImage",
    "X2::Destroy",
    "X2::GetProtectiveCoverStatus",
    "NoSuchOperation",
};

const char* const kAnswers[] = {
    "result=false",
    "result=true",
    "result=-3",
    "result=null",
    "untouched",
    "error=-5 message=\"injected by the stress run\"",
    "result=false error=-6",
    "delay_ms=3",
    "count=40",
    "count=3 untouched",
    "text=\"abc\\x01\\xff\"",
    "times=3 untouched",
    "times=2 result=0 delay_ms=1",
    "bogus=1",
    "result=",
    "message=\"unterminated",
};

void configure_now(Worker& w) {
    const auto& all = configurations();
    const std::string shiny =
        w.chance(40) ? configuration_with_materials(w.rng, false) : std::string();
    w.doing("qobemu_configure");
    w.succeeded(
        qobemu_configure(
            !shiny.empty()
                ? shiny.c_str()
                : all[static_cast<std::size_t>(w.uniform(0, static_cast<int>(all.size()) - 1))]
                      .c_str()) == 0,
        shiny.empty() ? "configured" : "configured with materials");
}

void configure(Worker& w) {
    if (w.one_in(kConfigureOdds)) configure_now(w);
}

void configure_badly(Worker& w) {
    const auto& all = bad_configurations();
    if (w.chance(25)) {
        const std::string shiny = configuration_with_materials(w.rng, true);
        w.doing("qobemu_configure");
        if (qobemu_configure(shiny.c_str()) == 0) {
            std::fprintf(stderr,
                         "stress: a configuration with a wrong material was accepted:\n%s\n",
                         shiny.c_str());
            std::abort();
        }
        return;
    }
    w.doing("qobemu_configure");
    qobemu_configure(
        w.chance(10) ? nullptr
                     : all[static_cast<std::size_t>(w.uniform(0, static_cast<int>(all.size()) - 1))]
                           .c_str());
}

void reset(Worker& w) {
    if (!w.one_in(kResetOdds)) return;
    w.doing("qobemu_reset");
    qobemu_reset();
    w.shared.forget_all();
    if (w.chance(50)) configure_now(w);
}

void inject(Worker& w) {
    w.doing("qobemu_inject");
    qobemu_inject(w.chance(3) ? nullptr : w.one_of(kOperations),
                  w.chance(3) ? nullptr : w.one_of(kAnswers));
}

void journal(Worker& w) {
    if (w.chance(20)) {
        w.doing("qobemu_journal_clear");
        qobemu_journal_clear();
        return;
    }
    w.doing("qobemu_journal");
    const char* text = qobemu_journal();
    // The text must stay readable while other threads call the SDK and read the journal too.
    std::size_t lines = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) lines += *p == '\n';
    if (lines >= 10000) {
        std::fprintf(stderr, "stress: the journal holds %zu lines, beyond its bound\n", lines + 1);
        std::abort();
    }
}

// The truth of a device's last capture while other threads capture, configure and reset: the
// buffers are sized by a first call, so a second call refuses them when a new configuration
// has changed the grid in between, and otherwise fills them whole.
void ground_truth(Worker& w) {
    const std::string serial_number = serial(w.uniform(0, kDevices - 1));
    w.doing("qobemu_ground_truth");
    int width = 0, height = 0;
    const char* objects = nullptr;
    if (qobemu_ground_truth(w.chance(5) ? nullptr : serial_number.c_str(), &width, &height,
                            nullptr, nullptr, nullptr, 0, &objects) != 0) {
        return;
    }
    const std::size_t pixels = std::size_t(width) * height;
    std::vector<std::int32_t> index(pixels);
    std::vector<double> points(3 * pixels), normals(3 * pixels);
    if (qobemu_ground_truth(serial_number.c_str(), &width, &height, index.data(), points.data(),
                            normals.data(), pixels, &objects) != 0) {
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        if ((index[i] < 0) != std::isnan(points[3 * i + 2])) {
            std::fprintf(stderr, "stress: a ground-truth pixel with%s an object has%s a point\n",
                         index[i] < 0 ? "out" : "", index[i] < 0 ? "" : " no");
            std::abort();
        }
    }
}

// The pattern images of a device's last capture while other threads capture, configure and
// reset: sized by a first call, so that a new configuration in between makes the second refuse
// the buffer rather than overrun it.
void pattern_images(Worker& w) {
    const std::string serial_number = serial(w.uniform(0, kDevices - 1));
    w.doing("qobemu_pattern_images");
    int cameras = 0, count = 0, width = 0, height = 0;
    const char* description = nullptr;
    if (qobemu_pattern_images(w.chance(5) ? nullptr : serial_number.c_str(), &cameras, &count,
                              &width, &height, nullptr, 0, &description) != 0) {
        return;
    }
    std::vector<std::uint8_t> images(std::size_t(cameras) * count * width * height);
    w.succeeded(qobemu_pattern_images(serial_number.c_str(), &cameras, &count, &width, &height,
                                      images.data(), images.size(), &description) == 0,
                "pattern images read");
}

// A device's view of projector images, sized the same way, now and then with refused settings.
void project(Worker& w) {
    const std::string serial_number = serial(w.uniform(0, kDevices - 1));
    const char* settings = w.chance(20)   ? R"({"exposure_ms": 500})"
                           : w.chance(50) ? R"({"gain_db": 6, "color": "White"})"
                                          : nullptr;
    w.doing("qobemu_project");
    int sizes[5] = {0, 0, 0, 0, 0};  // projector width and height, cameras, width, height
    if (qobemu_project(serial_number.c_str(), settings, nullptr, 0, 0, nullptr, 0, &sizes[0],
                       &sizes[1], &sizes[2], &sizes[3], &sizes[4]) != 0) {
        return;
    }
    const std::size_t count = std::size_t(w.uniform(1, 2));
    std::vector<std::uint8_t> patterns(count * sizes[0] * sizes[1], 128);
    std::vector<std::uint8_t> images(count * sizes[2] * sizes[3] * sizes[4]);
    w.succeeded(qobemu_project(serial_number.c_str(), settings, patterns.data(), count,
                               patterns.size(), images.data(), images.size(), &sizes[0], &sizes[1],
                               &sizes[2], &sizes[3], &sizes[4]) == 0,
                "projected");
}

}  // namespace

void add_control_actions(std::vector<Action>* actions) {
    actions->insert(actions->end(), {
                                        {"configure", 2, configure},
                                        {"configure badly", 2, configure_badly},
                                        {"reset", 1, reset},
                                        {"inject", 8, inject},
                                        {"journal", 2, journal},
                                        {"ground truth", 2, ground_truth},
                                        {"pattern images", 1, pattern_images},
                                        {"project", 1, project},
                                    });
}

}  // namespace stress
