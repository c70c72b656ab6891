// The order of a capture's steps; each step lives in its own file.
#include "render/pipeline.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "render/downsample.h"
#include "render/filters.h"
#include "render/geometry.h"
#include "render/image.h"
#include "render/interreflection.h"
#include "render/links.h"
#include "render/measure.h"
#include "render/normals.h"
#include "render/outliers.h"
#include "render/parallel.h"
#include "render/pattern_measure.h"
#include "render/photometry.h"
#include "render/stereo.h"

namespace qobemu {
namespace camera {
namespace {

// The per-pixel buffers of a capture (some 40 MB at 1280 x 1024), kept for the next capture:
// fresh pages cost the kernel more than the pipeline spends on some of its steps.
struct Scratch {
    Measurement measurement;
    std::vector<std::uint8_t> links;
    std::vector<float> indirect;
    std::vector<std::uint8_t> seen;
};

// Captures running at once never share a Scratch: each takes one out of the pool, or gets a new
// one, and owns it until it gives it back. The mutex therefore guards only the idle list, not the
// buffers' contents.
class ScratchPool {
public:
    // A Scratch from the idle list still holds the values of the capture that used it before, so
    // whoever takes it must clear or overwrite a buffer before reading it.
    std::unique_ptr<Scratch> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.empty()) return std::make_unique<Scratch>();
        std::unique_ptr<Scratch> out = std::move(idle_.back());
        idle_.pop_back();
        return out;
    }
    void give_back(std::unique_ptr<Scratch> scratch) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A Scratch beyond the limit is simply destroyed with its unique_ptr. After two
        // overlapping captures, the first to finish refills the pool and the second frees its
        // buffers.
        if (idle_.size() < kKept) idle_.push_back(std::move(scratch));
    }

private:
    static constexpr std::size_t kKept = 1;  // memory held between captures stays bounded
    std::mutex mutex_;
    std::vector<std::unique_ptr<Scratch>> idle_;
};

ScratchPool& scratch_pool() {
    // A local static is built on first use, and the language makes that safe when two captures get
    // here together.
    static ScratchPool pool;
    return pool;
}

// A world without a scene sees nothing (a default-constructed World).
World usable(const World& world) {
    // The copy shares the scene through its shared_ptr. Without one, an empty scene takes its
    // place, so the steps after this can dereference world.scene.
    if (world.scene) return world;
    World out = world;
    out.scene = std::make_shared<scene::Scene>(std::vector<std::shared_ptr<const scene::Object>>(),
                                               0, false);
    return out;
}

Request2D image_request(const Request3D& request) {
    Request2D r;
    // Of an HDR set only the first exposure lights the image. With no exposures the Request2D
    // defaults stand: 11 ms, 0 dB, brightness 240.
    if (!request.exposures.empty()) {
        r.time_ms = request.exposures.front().time_ms;
        r.gain_db = request.exposures.front().gain_db;
        r.projector_brightness = request.exposures.front().projector_brightness;
    }
    r.gamma = request.gamma;
    r.projector = true;
    // The request's fringe colour is not carried over, so the image is rendered with the default
    // white projector light.
    for (int c = 0; c < 3; ++c) r.balance[c] = request.balance[c];
    return r;
}

// Points (reference frame, scaled) and depth of the measured pixels, truncated once more.
void place_points(const World& world, const Request3D& request, const Geometry& g, Measurement* m,
                  Frame* out) {
    const double scale = 1.0 + world.scale_error;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for_rows(g.height, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * g.width; i < std::size_t(end) * g.width; ++i) {
            const double r = m->range[i];
            double* p = &out->points[3 * i];
            const double* d = g.rays->at(i);
            // The limits apply to the scaled depth. With a scale error of 0.01, a range of 1000
            // along a ray with z 0.9 gives 1.01 * 1000 * 0.9 = 909, so a truncate_z_max of 905
            // drops a point whose unscaled depth of 900 would have passed.
            const double depth = scale * r * d[2];
            // r == r is false only for NaN, the mark of an unmeasured pixel. The depth test is
            // written as a negated range so that a NaN depth or limit also drops the pixel.
            if (!(r == r) ||
                !(depth >= request.truncate_z_min && depth <= request.truncate_z_max)) {
                p[0] = p[1] = p[2] = nan;
                out->depth[i] = nan;
                out->confidence[i] = 0.0;
                // Keeps the measurement and the frame agreed on which pixels are valid.
                m->range[i] = nan;
                continue;
            }
            for (int k = 0; k < 3; ++k) p[k] = scale * r * d[k];
            out->depth[i] = depth;
            out->confidence[i] = m->confidence[i];
        }
    });
}

}  // namespace

// Points, depth and confidence must already have full size, while normals may be empty. The
// correspondence map is not touched, so a caller that needs it consistent must fill it after
// dropping pixels.
void drop_pixel(std::size_t i, Frame* out) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < 3; ++k) out->points[3 * i + k] = nan;
    if (!out->normals.empty()) {
        for (int k = 0; k < 3; ++k) out->normals[3 * i + k] = nan;
    }
    out->depth[i] = nan;
    out->confidence[i] = 0.0;
}

void downsample_frame(const Request3D& request, Frame* out) {
    // Written as a negation so that a NaN distance, like zero or a negative one, turns
    // downsampling off.
    if (!(request.downsample_distance > 0.0)) return;
    const std::size_t n = out->depth.size();
    std::vector<std::uint8_t> keep(n);
    // The mask goes in marking the valid pixels and comes back marking those to keep.
    for (std::size_t i = 0; i < n; ++i) keep[i] = out->depth[i] == out->depth[i];
    downsample(out->points, request.downsample_distance, &keep);
    for (std::size_t i = 0; i < n; ++i) {
        // Only a pixel that was valid and lost its place in the mask is dropped; one that was
        // invalid before needs no second write.
        if (!keep[i] && out->depth[i] == out->depth[i]) drop_pixel(i, out);
    }
}

void transform_output(const Request3D& request, Frame* out) {
    // An exact comparison: the identity leaves the points bit for bit as they were, without a
    // round of arithmetic.
    if (request.output == Eigen::Matrix4d::Identity()) return;
    const Eigen::Matrix3d L = request.output.topLeftCorner<3, 3>();
    const Eigen::Vector3d t = request.output.topRightCorner<3, 1>();
    // Only points and normals are transformed. Depth stays z in the reference camera's frame, so
    // after this step it may differ from the z of the point.
    const std::size_t n = out->depth.size();
    for_rows(out->height, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * out->width; i < std::size_t(end) * out->width;
             ++i) {
            double* p = &out->points[3 * i];
            if (!(p[2] == p[2])) continue;
            const Eigen::Vector3d q = L * Eigen::Vector3d(p[0], p[1], p[2]) + t;
            p[0] = q.x(), p[1] = q.y(), p[2] = q.z();
            // Normals are turned only when the vector has full size, which also covers the empty
            // one of a capture without normals.
            if (out->normals.size() != 3 * n) continue;
            double* nrm = &out->normals[3 * i];
            if (!(nrm[2] == nrm[2])) continue;
            // The translation does not act on a direction. The linear part may change its length,
            // so the result is brought back to unit length.
            const Eigen::Vector3d turned =
                (L * Eigen::Vector3d(nrm[0], nrm[1], nrm[2])).normalized();
            nrm[0] = turned.x(), nrm[1] = turned.y(), nrm[2] = turned.z();
        }
    });
}

void capture_3d(const Optics& optics, const World& given, const Request3D& request, Frame* out) {
    const World world = usable(given);
    const std::shared_ptr<const Geometry> geometry = traced(optics, world);
    const Geometry& g = *geometry;
    const std::size_t n = std::size_t(g.width) * g.height;
    out->width = g.width;
    out->height = g.height;
    out->acquisition_ms = acquisition_ms(request);
    // The truth shares ownership of the traced geometry, which therefore lives as long as a Frame
    // refers to it, even after the capture is over.
    out->truth = std::make_shared<const Truth>(Truth{geometry, request.output, request.roi});
    out->points.resize(3 * n);
    out->depth.resize(n);
    out->confidence.resize(n);

    // Should a later step throw, the unique_ptr frees the buffers and the pool just allocates new
    // ones next time.
    std::unique_ptr<Scratch> scratch = scratch_pool().take();
    std::vector<float>& indirect = scratch->indirect;
    // An empty vector means that no indirect light was computed, which is what the choice of
    // nullptr below tests. Without the clear, ratios from an earlier capture would be used in a
    // mode that does not reject indirect light.
    indirect.clear();
    Measurement& m = scratch->measurement;
    if (world.fidelity == devices::Fidelity::kPatterns) {
        measure_patterns(optics, world, request, g, &m);
    } else {
        if (mode_model(request.mode).rejects_indirect) indirect_ratio(g, &indirect);
        measure(optics, world, request, g, indirect.empty() ? nullptr : &indirect, &m);
    }
    const bool stereo = optics.cameras.size() > 1;
    // Under "patterns" the stereo matching itself leaves holes where the right camera sees no
    // match.
    if (stereo && world.fidelity != devices::Fidelity::kPatterns) {
        std::vector<std::uint8_t>& seen = scratch->seen;
        seen_by_second_camera(optics, world, g, &seen);
        // Runs before noise removal and filtering, so that pixels the right camera cannot confirm
        // are already invalid when those steps look at them.
        for (std::size_t i = 0; i < n; ++i) {
            if (seen[i]) continue;
            m.range[i] = std::numeric_limits<double>::quiet_NaN();
            m.confidence[i] = 0.0;
        }
    }
    std::vector<std::uint8_t>& links = scratch->links;
    // When neither option is set, links keeps what an earlier capture left there. A step may read
    // it only under one of these two flags.
    if (request.calc_normal || request.auto_noise_removal) surface_links(optics, g, m, &links);
    remove_noise(request, g, links, &m);
    if (world.noise) filter_noise(optics, request, g, &m);
    place_points(world, request, g, &m, out);

    if (request.calc_normal) {
        // Normals come before downsampling, while the neighbours that downsampling will remove are
        // still there to be used.
        estimate_normals(optics, g, out->points, m.sigma, links, request.normal_radius,
                         &out->normals);
    } else {
        out->normals.clear();
    }
    downsample_frame(request, out);
    if (stereo && request.correspondence) {
        // The points carry the scale error but are still in the reference frame, which is why this
        // must come before transform_output. Coming after downsampling, it leaves the dropped
        // pixels NaN in the map too.
        correspondences(optics, out->points, 1.0 + world.scale_error, &out->correspondence);
    } else if (stereo) {
        // A two-camera frame keeps a full-size map even when none was asked for; a one-camera
        // frame has an empty one.
        out->correspondence.assign(2 * n, std::numeric_limits<double>::quiet_NaN());
    } else {
        out->correspondence.clear();
    }
    transform_output(request, out);
    // Given back before the image is rendered, so that another capture can already take it. The
    // references m, links and indirect dangle from here on and must not be used.
    scratch_pool().give_back(std::move(scratch));
    if (request.image) {
        render_image(g, world, image_request(request), &out->image);
    } else {
        out->image.assign(n * 3, 0);
    }
}

void capture_2d(const Optics& optics, const World& given, const Request2D& request, Frame* out) {
    const World world = usable(given);
    const std::shared_ptr<const Geometry> geometry = traced(optics, world);
    out->width = geometry->width;
    out->height = geometry->height;
    // A negative exposure time counts as zero, so -5 ms gives the readout time alone.
    out->acquisition_ms = std::max(0.0, request.time_ms) + photometry::kReadoutMs;
    render_image(*geometry, world, request, &out->image);
}

}  // namespace camera
}  // namespace qobemu
