#include "render/pattern_images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "render/image_sums.h"
#include "render/noise.h"
#include "render/parallel.h"
#include "render/pattern_indirect.h"
#include "render/pattern_light.h"
#include "render/pattern_sensor.h"
#include "render/photometry.h"
#include "render/stereo.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kBlurReach = 4.0;  // sigmas of the projector's defocus a user pixel reaches
// The widest Gaussian blur a user's image is summed under, pixel by pixel: a rough glossy
// reflection's spot may be far wider (pattern_glossy.h), and is read as the box of the same
// variance from the images' summed-area tables.
constexpr double kWidestBlur = 8.0;

// One image a camera records: which of the projected patterns, under which exposure and scan.
struct Slot {
    std::size_t pattern;
    std::size_t exposure;
    int scan;
};

std::vector<Slot> capture_slots(const PatternSensor& sensor, std::size_t patterns) {
    std::vector<Slot> slots;
    for (std::size_t e = 0; e < sensor.exposures(); ++e) {
        for (int s = 0; s < sensor.scans(e); ++s) {
            for (std::size_t k = 0; k < patterns; ++k) slots.push_back(Slot{k, e, s});
        }
    }
    return slots;
}

// The intensities of a user's projector images at a projector coordinate (pattern_light.h's
// Intensities): the pixel there when sharp, else every pixel's square of light under a Gaussian
// of sigma. One per band of rows: it keeps its weights between calls.
class ImageSampler {
public:
    // sums: the images' tables, for blurs wider than kWidestBlur (null: none that wide).
    ImageSampler(const std::uint8_t* images, std::size_t count, int width, int height,
                 const ImageSums* sums)
        : images_(images), count_(count), width_(width), height_(height), sums_(sums) {}

    void operator()(double x, double y, double sigma, double* out) const {
        std::fill(out, out + count_, 0.0);
        if (!std::isfinite(x) || !std::isfinite(y)) return;  // no light where the lens sends none
        if (!(sigma > 0.0)) {
            const double j = std::floor(x + 0.5), i = std::floor(y + 0.5);
            if (!(j >= 0.0 && j < width_ && i >= 0.0 && i < height_)) return;
            const std::size_t at = std::size_t(i) * width_ + std::size_t(j);
            for (std::size_t k = 0; k < count_; ++k) out[k] = images_[k * plane() + at] / 255.0;
            return;
        }
        if (sigma > kWidestBlur && sums_) {
            const double half = sigma * std::sqrt(3.0);  // a box of width 2 half: variance sigma^2
            for (std::size_t k = 0; k < count_; ++k) {
                out[k] = sums_->box_mean(k, x - half, x + half, y - half, y + half);
            }
            return;
        }
        sigma = std::min(sigma, kWidestBlur);
        const int first_column = spread(x, sigma, width_, &columns_);
        const int first_row = spread(y, sigma, height_, &rows_);
        if (columns_.empty() || rows_.empty()) return;
        for (std::size_t k = 0; k < count_; ++k) {
            const std::uint8_t* image = images_ + k * plane();
            double sum = 0.0;
            for (std::size_t r = 0; r < rows_.size(); ++r) {
                const std::uint8_t* row =
                    image + std::size_t(first_row + r) * width_ + std::size_t(first_column);
                double along = 0.0;
                for (std::size_t q = 0; q < columns_.size(); ++q) along += columns_[q] * row[q];
                sum += rows_[r] * along;
            }
            out[k] = sum / 255.0;
        }
    }

private:
    std::size_t plane() const { return std::size_t(width_) * height_; }

    // The share of a Gaussian of sigma about `at` that falls on each pixel of one axis within
    // its reach, from the returned pixel on; none when the reach misses the image.
    static int spread(double at, double sigma, int size, std::vector<double>* weights) {
        weights->clear();
        const double reach = kBlurReach * sigma;
        const double first = std::max(0.0, std::floor(at - reach + 0.5));
        const double last = std::min(size - 1.0, std::floor(at + reach + 0.5));
        if (!(first <= last)) return 0;
        for (int j = int(first); j <= int(last); ++j) {
            weights->push_back(normal_cdf((j + 0.5 - at) / sigma) -
                               normal_cdf((j - 0.5 - at) / sigma));
        }
        return int(first);
    }

    const std::uint8_t* images_;
    std::size_t count_;
    int width_, height_;
    const ImageSums* sums_;
    mutable std::vector<double> columns_, rows_;
};

// Camera c's recording of every slot into out, slot after slot, pixels row by row: the light
// and the sensor the capture decodes (pattern_measure.cpp), pixel by pixel. make_sampler() gives
// one band of rows the patterns' intensities at a projector coordinate.
template <class MakeSampler>
void record_camera(const Optics& optics, const World& world, std::size_t c, const Geometry& g,
                   const PatternSensor& sensor, std::size_t patterns,
                   const std::vector<Slot>& slots, const MakeSampler& make_sampler,
                   std::uint8_t* out) {
    const Optics view = view_of(optics, c);
    std::unique_ptr<PatternIndirect> indirect;
    if (world.noise) {
        indirect = std::make_unique<PatternIndirect>(view, world_of(optics, world, c), g);
    }
    const auto glossy =
        world.noise ? glossy_light(view, world_of(optics, world, c), g, view.focus_mm) : nullptr;
    const PatternLight light(view, g, view.focus_mm, world.noise, indirect.get(), glossy.get());
    illuminate(indirect.get(), light, patterns, sensor.channels_read(), make_sampler);
    const std::uint64_t key = pattern_noise_key(world_of(optics, world, c).noise_key, c);
    const std::size_t n = std::size_t(g.width) * g.height;
    for_rows(g.height, [&](int first, int end) {
        const auto sampler = make_sampler();
        std::vector<std::array<double, 3>> projected(patterns);
        std::vector<double> values(patterns);
        for (std::size_t i = std::size_t(first) * g.width; i < std::size_t(end) * g.width; ++i) {
            const std::array<double, 3> ambient = light.ambient(i);
            light.projected(i, patterns, sampler, values.data(), projected.data());
            const PixelRandom random(key, i, Stream::kPatterns);
            for (std::size_t s = 0; s < slots.size(); ++s) {
                const Slot& slot = slots[s];
                out[s * n + i] = sensor.value(random, slot.pattern, slot.exposure, slot.scan,
                                              ambient, projected[slot.pattern]);
            }
        }
    });
}

// Camera c's traced view: the capture's own for the reference camera, else traced again.
std::shared_ptr<const Geometry> view_geometry(const Optics& optics, const World& world,
                                              std::size_t c,
                                              std::shared_ptr<const Geometry> reference) {
    if (c == 0 && reference) return reference;
    return traced(view_of(optics, c), world_of(optics, world, c));
}

// Records `slots` in every camera, camera after camera.
template <class MakeSampler>
void record_cameras(const Optics& optics, const World& world,
                    const std::shared_ptr<const Geometry>& reference, const PatternSensor& sensor,
                    std::size_t patterns, const std::vector<Slot>& slots,
                    const MakeSampler& make_sampler, std::uint8_t* out) {
    if (slots.empty()) return;
    for (std::size_t c = 0; c < optics.cameras.size(); ++c) {
        const std::shared_ptr<const Geometry> g = view_geometry(optics, world, c, reference);
        record_camera(optics, world, c, *g, sensor, patterns, slots, make_sampler, out);
        out += slots.size() * g->width * g->height;
    }
}

}  // namespace

bool cameras_share_size(const Optics& optics) {
    for (const Pinhole& camera : optics.cameras) {
        const Pinhole& first = optics.cameras.front();
        if (camera.width != first.width || camera.height != first.height) return false;
    }
    return true;
}

std::vector<RecordedPattern> recorded_patterns(const Request3D& request) {
    const PatternSequence& sequence = sequence_for(request.mode);
    std::vector<RecordedPattern> out;
    const PatternSensor sensor(request, true, photometry::kAmbient);  // for its exposures and scans
    for (const Slot& slot : capture_slots(sensor, sequence.patterns.size())) {
        out.push_back(
            RecordedPattern{sequence.patterns[slot.pattern], int(slot.exposure), slot.scan});
    }
    return out;
}

void render_pattern_images(const PatternCapture& capture, std::uint8_t* out) {
    const PatternSequence& sequence = sequence_for(capture.request.mode);
    const PatternSensor sensor(capture.request, !capture.world.noise,
                               photometry::ambient_light(capture.world.ambient));
    const std::size_t patterns = sequence.patterns.size();
    const auto make_sampler = [&sequence] {
        return [&sequence](double x, double, double sigma, double* values) {
            sequence_intensities(sequence, x, sigma, values);
        };
    };
    record_cameras(capture.optics, capture.world, capture.reference, sensor, patterns,
                   capture_slots(sensor, patterns), make_sampler, out);
}

std::string pattern_description(const PatternCapture& capture) {
    nlohmann::json patterns = nlohmann::json::array();
    for (const RecordedPattern& r : recorded_patterns(capture.request)) {
        patterns.push_back({{"kind", pattern_kind_name(r.pattern.kind)},
                            {"period", r.pattern.period},
                            {"shift", r.pattern.shift},
                            {"bit", r.pattern.bit},
                            {"exposure", r.exposure},
                            {"scan", r.scan}});
    }
    float k[9], d[5], extrinsic[16];
    const Optics& optics = capture.optics;
    optics.projector.intrinsics(k, d);
    Optics::extrinsic(optics.ref_to_projector, extrinsic);
    const nlohmann::json projector = {{"width", optics.projector.width},
                                      {"height", optics.projector.height},
                                      {"camera_matrix", k},
                                      {"distortion", d},
                                      {"extrinsic", extrinsic}};
    return nlohmann::json{{"patterns", patterns}, {"projector", projector}}.dump();
}

void render_projection(const Optics& optics, const World& world, const Request3D& request,
                       const std::uint8_t* images, std::size_t count, std::uint8_t* out) {
    Request3D first = request;
    first.exposures.resize(std::min<std::size_t>(first.exposures.size(), 1));
    const PatternSensor sensor(first, !world.noise, photometry::ambient_light(world.ambient));
    std::vector<Slot> slots;
    for (std::size_t k = 0; k < count; ++k) slots.push_back(Slot{k, 0, 0});
    const int width = optics.projector.width, height = optics.projector.height;
    // Only glossy light blurs the images that much.
    std::unique_ptr<const ImageSums> sums;
    if (world.noise && world.scene && has_glossy(*world.scene)) {
        sums = std::make_unique<const ImageSums>(images, count, width, height);
    }
    const auto make_sampler = [&] {
        return ImageSampler(images, count, width, height, sums.get());
    };
    record_cameras(optics, world, nullptr, sensor, count, slots, make_sampler, out);
}

}  // namespace camera
}  // namespace qobemu
