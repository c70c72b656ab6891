// A driver of the emulator's capture pipeline for tests/emulator/test_pipeline.py and
// bench/bench_pipeline.py, linked with the render room: reads one JSON job on stdin, captures,
// writes the arrays as raw files and prints a JSON summary (the optics as the SDK reports them,
// the world, the timing). With "time_indirect", for bench/bench_indirect.py, it times the
// "patterns" fidelity's indirect light instead. With "matched", a two-camera device's stereo
// matching under "patterns" also writes where it found each pixel in the right image.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "devices/config.h"
#include "render/geometry.h"
#include "render/optics.h"
#include "render/parallel.h"
#include "render/pattern_indirect.h"
#include "render/pattern_light.h"
#include "render/pattern_measure.h"
#include "render/pattern_sequence.h"
#include "render/pattern_stereo.h"
#include "render/pipeline.h"
#include "render/world.h"

using namespace qobemu;
using nlohmann::json;

namespace {

// The name must equal a table entry exactly, case included. An unknown one throws, and main's
// catch turns that into the {"error": ...} line and exit code 1.
QOB::CaptureMode mode_of(const std::string& name) {
    for (const auto& m : devices::kModeNames) {
        if (name == m.name) return static_cast<QOB::CaptureMode>(m.bit);
    }
    throw std::runtime_error("unknown mode " + name);
}

// Works as mode_of does, against the colour table, so a misspelt colour ends the run instead of
// falling back to a default.
QOB::ProjectorColor color_of(const std::string& name) {
    for (const auto& c : devices::kColorNames) {
        if (name == c.name) return static_cast<QOB::ProjectorColor>(c.bit);
    }
    throw std::runtime_error("unknown colour " + name);
}

// Builds the capture settings from the job's "request" object. Every key may be missing and then
// takes the default written here. The type of that default also decides how the JSON value is
// read: 11.0 makes value() return a double, so a plain 11 in the job works too, while 240 makes it
// return an int.
camera::Request3D request_3d(const json& j) {
    camera::Request3D r;
    r.mode = mode_of(j.value("mode", "Normal"));
    // Without "exposures" the fallback is a list holding one empty object, so the loop runs once
    // and yields a single exposure of 11 ms, 0 dB, brightness 240 and one scan. An explicit empty
    // list yields no exposure at all.
    for (const json& e : j.value("exposures", json::array({json::object()}))) {
        camera::Exposure x;
        x.time_ms = e.value("time_ms", 11.0);
        x.gain_db = e.value("gain_db", 0.0);
        x.projector_brightness = e.value("brightness", 240);
        x.scan_times = e.value("scan_times", 1);
        r.exposures.push_back(x);
    }
    r.gamma = j.value("gamma", 1.0);
    r.light_contrast_threshold = j.value("light_contrast_threshold", 3);
    r.confidence_threshold = j.value("confidence_threshold", 0.0);
    if (j.contains("roi")) {
        const auto roi = j.at("roi").get<std::vector<int>>();
        r.roi = QOB::ROI(roi[0], roi[1], roi[2], roi[3]);
    }
    r.truncate_z_min = j.value("truncate_z_min", -9999.0);
    r.truncate_z_max = j.value("truncate_z_max", 9999.0);
    // Unlike the mode and the colour, an unknown smoothness does not throw: whatever is not Weak,
    // Normal or Strong counts as Off.
    const std::string smooth = j.value("smoothness", "Off");
    r.smoothness = smooth == "Weak"     ? QOB::SmoothnessLevel_Weak
                   : smooth == "Normal" ? QOB::SmoothnessLevel_Normal
                   : smooth == "Strong" ? QOB::SmoothnessLevel_Strong
                                        : QOB::SmoothnessLevel_Off;
    r.smooth_sigma = j.value("smooth_sigma", 1.75);
    r.bilateral_kernel = j.value("bilateral_kernel", 0);
    r.bilateral_depth_sigma = j.value("bilateral_depth_sigma", 0.0);
    r.bilateral_space_sigma = j.value("bilateral_space_sigma", 0.0);
    r.auto_bilateral = j.value("auto_bilateral", true);
    r.auto_noise_removal = j.value("auto_noise_removal", true);
    r.noise_removal_distance = j.value("noise_removal_distance", 0.0);
    r.noise_removal_points = j.value("noise_removal_points", 40);
    r.downsample_distance = j.value("downsample_distance", 0.0);
    r.calc_normal = j.value("calc_normal", false);
    r.normal_radius = j.value("normal_radius", 5u);
    if (j.contains("output")) {
        const auto m = j.at("output").get<std::vector<double>>();
        // The sixteen numbers are given row by row: m[7], for example, goes to row 1, column 3.
        for (int i = 0; i < 16; ++i) r.output(i / 4, i % 4) = m[i];
    }
    // Without "balance" the request keeps the values it was constructed with.
    if (j.contains("balance")) {
        const auto b = j.at("balance").get<std::vector<double>>();
        for (int c = 0; c < 3; ++c) r.balance[c] = b[c];
    }
    r.color = color_of(j.value("color", "Blue"));
    r.image = j.value("image", true);
    r.correspondence = j.value("correspondence", false);
    return r;
}

// The 2D request has one exposure, so its time, gain and brightness stand directly in the request
// object rather than in an "exposures" list.
camera::Request2D request_2d(const json& j) {
    camera::Request2D r;
    r.time_ms = j.value("time_ms", 11.0);
    r.gain_db = j.value("gain_db", 0.0);
    r.gamma = j.value("gamma", 1.0);
    r.projector = j.value("projector", true);
    r.projector_brightness = j.value("brightness", 240);
    if (j.contains("balance")) {
        const auto b = j.at("balance").get<std::vector<double>>();
        for (int c = 0; c < 3; ++c) r.balance[c] = b[c];
    }
    return r;
}

// Writes the elements as they lie in memory, with no header. A reader must know the element type
// and take the shape from the width and height in the summary.
template <typename T>
void write(const std::string& path, const std::vector<T>& data) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(T));
}

json pinhole(const camera::Pinhole& p) {
    // The arrays are copied into vectors below because JSON needs a container to make a list from;
    // K comes out as nine numbers in one flat list, not as three rows.
    float k[9], d[5];
    p.intrinsics(k, d);
    return {{"width", p.width},
            {"height", p.height},
            {"K", std::vector<float>(k, k + 9)},
            {"distortion", std::vector<float>(d, d + 5)}};
}

// Gives the transform as one flat list of sixteen floats, in the order in which Optics::extrinsic
// writes them.
json matrix(const geometry::Rigid& r) {
    float m[16];
    camera::Optics::extrinsic(r, m);
    return std::vector<float>(m, m + 16);
}

// How long copying the outputs takes (best of a few): the yardstick for a capture's speed.
// Into fresh buffers (allocation and first touch included), or into buffers already in use.
double copy_ms(const camera::Frame& f, bool warm) {
    // Filling the buffers with ones writes to their memory before any timing starts, so the warm
    // copies do not pay for its first use.
    std::vector<double> points(f.points.size(), 1.0), normals(f.normals.size(), 1.0),
        depth(f.depth.size(), 1.0), confidence(f.confidence.size(), 1.0);
    std::vector<unsigned char> image(f.image.size(), 1);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (warm) {
            // The 8 is the size of a double in bytes; the image is already counted in bytes and
            // needs no factor.
            std::memcpy(points.data(), f.points.data(), 8 * f.points.size());
            std::memcpy(normals.data(), f.normals.data(), 8 * f.normals.size());
            std::memcpy(depth.data(), f.depth.data(), 8 * f.depth.size());
            std::memcpy(confidence.data(), f.confidence.data(), 8 * f.confidence.size());
            std::memcpy(image.data(), f.image.data(), f.image.size());
        } else {
            // The copy is built in a temporary with newly allocated memory and swapped in. The old
            // buffer then dies with the temporary at the end of the statement, so freeing it is
            // part of the measured time as well.
            std::vector<double>(f.points).swap(points);
            std::vector<double>(f.normals).swap(normals);
            std::vector<double>(f.depth).swap(depth);
            std::vector<double>(f.confidence).swap(confidence);
            std::vector<unsigned char>(f.image).swap(image);
        }
        const auto stop = std::chrono::steady_clock::now();
        // Reading from the copies into a volatile keeps the compiler from dropping them as unused.
        // It happens after the stop time is taken, so it costs the measurement nothing.
        volatile double sink = points[0] + depth[0] + confidence[0] + image[0];
        (void)sink;
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    return best;
}

// Processor time of all threads (ms): on a machine shared with other work, what a step costs
// rather than how long it waited.
double cpu_ms() { return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC; }

// The indirect light of the request's mode in the reference view, round by round: its patches and
// form factors (PatternIndirect's constructor), their illumination by the mode's sequence, the
// light added to every pixel, and the whole decoding of the view, which does all three again.
json time_indirect(const camera::Optics& optics, const camera::World& world,
                   const camera::Request3D& request, int repeat) {
    const camera::PatternSequence& sequence = camera::sequence_for(request.mode);
    const std::size_t count = sequence.patterns.size();
    // The view is traced once, before the rounds, so tracing is in none of the reported times.
    const auto geometry = camera::traced(optics, world);
    // The second argument goes unused: the sequence's intensities are worked out from x and sigma
    // alone.
    const auto intensities = [&](double x, double, double sigma, double* v) {
        camera::sequence_intensities(sequence, x, sigma, v);
    };
    json rounds = json::array();
    std::size_t patches = 0, links = 0;
    for (int round = 0; round < repeat; ++round) {
        double start = cpu_ms();
        camera::PatternIndirect indirect(optics, world, *geometry);
        const double transport = cpu_ms() - start;
        // Built between two clock readings, after transport is taken and before start is set
        // again, so its cost counts towards neither step.
        const camera::PatternLight light(optics, *geometry, optics.focus_mm, true);
        start = cpu_ms();
        indirect.illuminate(count, {false, false, true},  // the default, blue fringes
                            [&](std::size_t i, std::array<double, 3>* out) {
                                std::array<double, 128> values;  // as many as decoding has
                                light.own(i, count, intensities, values.data(), out);
                            });
        const double illuminate = cpu_ms() - start;
        start = cpu_ms();
        // Each call handles the rows from first up to but not including end, and has its own out
        // buffer, so calls running side by side share none. With a width of 1000, rows 2 to 4 mean
        // pixels 2000 to 3999. The sums are thrown away; only the time matters.
        camera::for_rows(geometry->height, [&](int first, int end) {
            std::vector<std::array<double, 3>> out(count);
            for (std::size_t i = std::size_t(first) * geometry->width;
                 i < std::size_t(end) * geometry->width; ++i) {
                indirect.add(i, count, out.data());
            }
        });
        const double add = cpu_ms() - start;
        camera::ColumnMap columns;
        start = cpu_ms();
        camera::decode_columns(optics, world, request, *geometry, 0, &columns);
        // The decoding time is read while this entry is being built, straight after decode_columns
        // returns.
        rounds.push_back({{"transport_ms", transport},
                          {"illuminate_ms", illuminate},
                          {"add_ms", add},
                          {"decode_ms", cpu_ms() - start}});
        // Overwritten in each round, so the last round's counts are reported; with a repeat of 0
        // they stay 0.
        patches = indirect.patch_count();
        links = indirect.link_count();
    }
    return {{"width", geometry->width}, {"height", geometry->height},
            {"patterns", count},        {"patches", patches},
            {"links", links},           {"rounds", rounds}};
}

}  // namespace

// Whatever happens, the answer is one line of JSON on stdout: the summary, the indirect timings,
// "refused" or "error". Only an exception gives exit code 1.
int main() {
    try {
        const json job = json::parse(std::cin);
        std::vector<devices::DeviceProfile> profiles;
        std::string why;
        // The parser takes the text of a whole configuration, a list of devices, so the job's
        // single device is wrapped in a list and turned back into text. A job without "device"
        // throws at at().
        if (!devices::parse_configuration(json::array({job.at("device")}).dump(), &profiles,
                                          &why)) {
            // A refused device is a valid answer for the caller to read, hence exit code 0.
            std::cout << json({{"refused", why}}).dump() << "\n";
            return 0;
        }
        const devices::DeviceProfile& profile = profiles.front();
        const camera::Optics optics = camera::optics_for(profile);
        // The 0ull default makes value() read an unsigned 64-bit number, so values beyond the
        // range of int arrive whole.
        const camera::World world = camera::world_for(profile, job.value("k", 0ull));
        // This branch returns before any capture, and its repeat defaults to 3, where the captures
        // below default to 1.
        if (job.value("time_indirect", false)) {
            std::cout << time_indirect(optics, world,
                                       request_3d(job.value("request", json::object())),
                                       job.value("repeat", 3))
                             .dump()
                      << "\n";
            return 0;
        }
        // Declared outside the loop, so the files and the summary describe the frame as the last
        // round left it, while times keeps one entry for each round.
        camera::Frame frame;
        const int repeat = job.value("repeat", 1);
        std::vector<double> times;
        for (int i = 0; i < repeat; ++i) {
            const auto start = std::chrono::steady_clock::now();
            // Any value other than "2d" means a 3D capture. Reading the request from the job
            // happens inside the timed span, in every round.
            if (job.value("capture", "3d") == "2d") {
                camera::capture_2d(optics, world, request_2d(job.value("request", json::object())),
                                   &frame);
            } else {
                camera::capture_3d(optics, world, request_3d(job.value("request", json::object())),
                                   &frame);
            }
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        // A path prefix, not a folder: "run1" gives run1.points, run1.depth and so on. When it is
        // empty, no files are written.
        const std::string out = job.value("out", "");
        if (!out.empty()) {
            write(out + ".points", frame.points);
            write(out + ".normals", frame.normals);
            write(out + ".depth", frame.depth);
            write(out + ".confidence", frame.confidence);
            write(out + ".image", frame.image);
            write(out + ".correspondence", frame.correspondence);
        }
        // Where a two-camera device under "patterns" matched each pixel in its right image.
        if (!out.empty() && job.value("matched", false)) {
            // The matching is run afresh here, on a newly traced view and after the timed
            // captures, so it does not affect capture_ms. The measurement is only there because
            // the call fills it; just the matches are written.
            camera::Measurement measurement;
            std::vector<double> matched;
            camera::measure_stereo(optics, world, request_3d(job.value("request", json::object())),
                                   *camera::traced(optics, world), &measurement, &matched);
            write(out + ".matched", matched);
        }
        json cameras = json::array();
        for (const auto& c : optics.cameras) cameras.push_back(pinhole(c));
        json summary = {
            {"width", frame.width},
            {"height", frame.height},
            {"acquisition_ms", frame.acquisition_ms},
            {"cameras", cameras},
            {"projector", pinhole(optics.projector)},
            {"ref_to_projector", matrix(optics.ref_to_projector)},
            {"projector_origin",
             {optics.projector_origin.x(), optics.projector_origin.y(),
              optics.projector_origin.z()}},
            {"baseline_mm", optics.baseline_mm},
            {"ref_to_scene", matrix(world.ref_to_scene)},
            {"noise", world.noise},
            {"noise_key", world.noise_key},
            {"capture_ms", times},
            {"scale_error", world.scale_error},
            {"time_scale", profile.time_scale},
        };
        // Both figures copy the last captured frame: copy_ms into fresh buffers, warm_copy_ms into
        // buffers already in use, to be held against capture_ms.
        if (job.value("time_copy", false)) {
            summary["copy_ms"] = copy_ms(frame, false);
            summary["warm_copy_ms"] = copy_ms(frame, true);
        }
        std::cout << summary.dump() << "\n";
    } catch (const std::exception& e) {
        // Malformed JSON on stdin, values of the wrong type and unknown names all end up here, so
        // the caller still gets JSON to parse.
        std::cout << json({{"error", e.what()}}).dump() << "\n";
        return 1;
    }
    return 0;
}
