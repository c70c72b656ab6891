// A timer of the "patterns" fidelity's one-bounce light for bench/bench_indirect.py, linked with
// the render room: reads one JSON job on stdin ({"device": {...}, "mode": "Normal", "repeat": 3}),
// traces the device's reference view once, then times in each round the patches and form factors
// (PatternIndirect's constructor), their illumination by the mode's sequence, the light they add
// to every pixel, and the whole decoding of the view, which does all three again; prints the
// processor times and counts as JSON.
#include <array>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "devices/config.h"
#include "render/geometry.h"
#include "render/optics.h"
#include "render/parallel.h"
#include "render/pattern_indirect.h"
#include "render/pattern_light.h"
#include "render/pattern_measure.h"
#include "render/pattern_sequence.h"
#include "render/world.h"

using namespace qobemu;
using nlohmann::json;

namespace {

// Processor time of all threads (ms): on a machine shared with other work, what a step costs
// rather than how long it waited.
double cpu_ms() { return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC; }

QOB::CaptureMode mode_of(const std::string& name) {
    for (const auto& m : devices::kModeNames) {
        if (name == m.name) return static_cast<QOB::CaptureMode>(m.bit);
    }
    throw std::runtime_error("unknown mode " + name);
}

}  // namespace

int main() {
    try {
        const json job = json::parse(std::cin);
        std::vector<devices::DeviceProfile> profiles;
        std::string why;
        if (!devices::parse_configuration(json::array({job.at("device")}).dump(), &profiles,
                                          &why)) {
            std::cout << json({{"refused", why}}).dump() << "\n";
            return 0;
        }
        const camera::Optics optics = camera::optics_for(profiles.front());
        const camera::World world = camera::world_for(profiles.front(), 0);
        camera::Request3D request;
        request.mode = mode_of(job.value("mode", "Normal"));
        const camera::PatternSequence& sequence = camera::sequence_for(request.mode);
        const std::size_t count = sequence.patterns.size();
        const auto geometry = camera::traced(optics, world);
        json rounds = json::array();
        std::size_t patches = 0, links = 0;
        for (int round = 0; round < job.value("repeat", 3); ++round) {
            double start = cpu_ms();
            camera::PatternIndirect indirect(optics, world, *geometry);
            const double transport = cpu_ms() - start;
            const camera::PatternLight light(optics, *geometry, optics.focus_mm, true);
            start = cpu_ms();
            indirect.illuminate(count, {false, false, true},  // the default, blue fringes
                                [&](std::size_t i, std::array<double, 3>* out) {
                                    std::array<double, 128> values;  // as many as decode has
                                    light.own(
                                        i, count,
                                        [&](double x, double, double sigma, double* v) {
                                            camera::sequence_intensities(sequence, x, sigma, v);
                                        },
                                        values.data(), out);
                                });
            const double illuminate = cpu_ms() - start;
            // What every pixel's readings gain, as the decoding adds it pixel by pixel.
            start = cpu_ms();
            camera::for_rows(geometry->height, [&](int first, int end) {
                std::vector<std::array<double, 3>> out(count);
                for (int v = first; v < end; ++v) {
                    for (int u = 0; u < geometry->width; ++u) {
                        indirect.add(std::size_t(v) * geometry->width + u, count, out.data());
                    }
                }
            });
            const double add = cpu_ms() - start;
            camera::ColumnMap columns;
            start = cpu_ms();
            camera::decode_columns(optics, world, request, *geometry, 0, &columns);
            rounds.push_back({{"transport_ms", transport},
                              {"illuminate_ms", illuminate},
                              {"add_ms", add},
                              {"decode_ms", cpu_ms() - start}});
            patches = indirect.patch_count();
            links = indirect.link_count();
        }
        std::cout << json({{"width", geometry->width},
                           {"height", geometry->height},
                           {"patterns", count},
                           {"patches", patches},
                           {"links", links},
                           {"rounds", rounds}})
                         .dump()
                  << "\n";
    } catch (const std::exception& e) {
        std::cout << json({{"error", e.what()}}).dump() << "\n";
        return 1;
    }
    return 0;
}
