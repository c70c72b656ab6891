#include "render/pattern_stereo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "render/modes.h"
#include "render/parallel.h"
#include "render/pattern_field.h"
#include "render/pattern_measure.h"
#include "render/stereo.h"

namespace qobemu {
namespace camera {
namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;

// The root is sought this many right pixels along the epipolar line from where the search
// starts: the projector's column surface lies within the noise of the match.
constexpr double kSearchPixels = 8.0;
constexpr double kLongestStep = 2.0;  // right pixels per step
constexpr int kSteps = 60;
constexpr double kConverged = 1e-9;  // of the range: a nanometre at a metre
// The most a match may be off for want of smooth columns in the right image (mm along the ray):
// more is a depth step or a crease there, or a surface too curved for its pixels.
constexpr double kMostError = 5e-4;

// The ranges at which the residual was last seen below and above 0: once both are known the root
// lies between them, and a step that would leave them halves them instead (the field may step a
// little from cell to cell, where Newton's method would go back and forth).
struct Bracket {
    double below = std::numeric_limits<double>::quiet_NaN();
    double above = std::numeric_limits<double>::quiet_NaN();

    // The range after t, where the residual is f, given Newton's next range; steps of at most
    // `reach`.
    double next(double t, double f, double newton, double reach) {
        (f < 0.0 ? below : above) = t;
        double out = newton;
        if (!(std::abs(newton - t) <= reach)) out = newton > t ? t + reach : t - reach;
        if (below == below && above == above &&
            !(out > std::min(below, above) && out < std::max(below, above))) {
            out = 0.5 * (below + above);
        }
        return out;
    }
};

struct StereoMatch {
    double range = 0.0;  // along the left ray
    Vector2d uv;         // in the right image
};

// The points of a left pixel's ray as the right camera sees them, and the search along it for
// the right camera's view of the pixel's column.
class EpipolarSearch {
public:
    EpipolarSearch(const Optics& optics, const ColumnField& field)
        : right_(optics.cameras[1]), to_right_(optics.ref_to_camera[1]), field_(field) {}

    // The range along `ray` where the right field reads `column`, searched from `start` by
    // Newton's method.
    bool find(const double ray[3], double column, double start, StereoMatch* out) const {
        const Vector3d direction = to_right_.R * Vector3d(ray[0], ray[1], ray[2]);
        // The epipolar line's direction and speed (right pixels per mm of range): nearly constant
        // over the few pixels searched, it turns the field's gradient into the residual's slope.
        Vector2d uv, ahead;
        const double dt = 1e-3 * start;
        if (!pixel(direction, start, &uv) || !pixel(direction, start + dt, &ahead)) return false;
        const Vector2d rate = (ahead - uv) / dt;
        const double step = 1.0 / rate.norm();  // mm of range per right pixel
        if (!(step < std::numeric_limits<double>::infinity())) return false;
        ColumnField::Patch patch;
        Bracket bracket;
        double t = start;
        for (int k = 0; k < kSteps; ++k) {
            double f;
            Vector2d gradient;
            if (!field_.column(uv.x(), uv.y(), &patch, &f, &gradient)) return false;
            f -= column;
            const double next =
                f == 0.0 ? t : bracket.next(t, f, t - f / gradient.dot(rate), kLongestStep * step);
            if (std::abs(next - start) > kSearchPixels * step) return false;
            if (std::abs(next - t) <= kConverged * t) {
                out->range = t;
                out->uv = uv;
                return field_.error(uv.x(), uv.y()) <= kMostError * std::abs(gradient.dot(rate));
            }
            t = next;
            if (!pixel(direction, t, &uv)) return false;
        }
        return false;
    }

private:
    // Where the right camera images the point at range t of the ray; false off its sensor.
    bool pixel(const Vector3d& direction, double t, Vector2d* uv) const {
        return right_.image(to_right_.t + t * direction, uv);
    }

    const Pinhole& right_;
    const geometry::Rigid& to_right_;
    const ColumnField& field_;
};

// The right camera records and decodes the sequence in its own view, over its whole image (the
// ROI belongs to the left grid).
void decode_right(const Optics& optics, const World& world, const Request3D& request,
                  ColumnMap* out) {
    const Optics view = view_of(optics, 1);
    const World seen = world_of(optics, world, 1);
    Request3D whole = request;
    whole.roi = QOB::ROI();
    const std::shared_ptr<const Geometry> geometry = traced(view, seen);
    decode_columns(view, seen, whole, *geometry, 1, out);
}

}  // namespace

void measure_stereo(const Optics& optics, const World& world, const Request3D& request,
                    const Geometry& g, Measurement* out, std::vector<double>* matched) {
    ColumnMap left, right;
    decode_columns(optics, world, request, g, 0, &left);
    decode_right(optics, world, request, &right);
    const ColumnField field(right, world.noise, mode_model(request.mode).period_px);
    const EpipolarSearch search(optics, field);
    const RangeRecorder recorder(optics, world, request, g, out);
    if (matched) matched->assign(2 * left.column.size(), std::numeric_limits<double>::quiet_NaN());

    for_rows(g.height, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * g.width; i < std::size_t(end) * g.width; ++i) {
            recorder.clear(i);
            const double x = left.column[i];
            if (!(x == x)) continue;
            const double* ray = g.rays->at(i);
            // The projector's model only starts the search near the match (its column surface
            // lies within the noise of it); the match itself uses no projector calibration, as on
            // a real two-camera device. Started from the same range for every pixel, a pixel's
            // point depends on its own columns alone.
            const double start = column_range(optics, ray, x, optics.focus_mm);
            StereoMatch m;
            if (!(start > 0.0) || !search.find(ray, x, start, &m)) continue;
            const double snr = left.snr[i];
            const double inverse =
                1.0 / (double(snr) * snr) + field.inverse_snr2(m.uv.x(), m.uv.y());
            recorder.record(i, m.range, 1.0 / std::sqrt(inverse));
            if (matched) {
                (*matched)[2 * i] = m.uv.x();
                (*matched)[2 * i + 1] = m.uv.y();
            }
        }
    });
}

}  // namespace camera
}  // namespace qobemu
