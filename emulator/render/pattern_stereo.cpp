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
constexpr double kLongestStep = 2.0;  // right pixels per secant step while bracketing
constexpr int kBracketSteps = 16;
constexpr int kRefineSteps = 60;
constexpr double kConverged = 1e-11;  // of the range: far below a micrometre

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

    // The range along `ray` where the right field reads `column`, searched from `start`.
    bool find(const double ray[3], double column, double start, StereoMatch* out) const {
        const Vector3d direction = to_right_.R * Vector3d(ray[0], ray[1], ray[2]);
        ColumnField::Patch patch;
        auto residual = [&](double t, double* f) {
            Vector2d uv;
            if (!pixel(direction, t, &uv) || !field_.column(uv.x(), uv.y(), &patch, f)) {
                return false;
            }
            *f -= column;
            return true;
        };
        const double step = pixel_step(direction, start);
        double a = start, b = start + 0.5 * step, fa, fb;
        if (!(step > 0.0) || !residual(a, &fa)) return false;
        if (fa == 0.0) return found(direction, a, out);
        if (!residual(b, &fb)) return false;
        for (int k = 0; (fa > 0.0) == (fb > 0.0) && fb != 0.0; ++k) {
            if (k == kBracketSteps || fb == fa) return false;
            const double reach = kLongestStep * step;
            const double next = std::clamp(b - fb * (b - a) / (fb - fa), b - reach, b + reach);
            if (std::abs(next - start) > kSearchPixels * step) return false;
            a = b, fa = fb, b = next;
            if (!residual(b, &fb)) return false;
        }
        // Bracketed: false position, with the Illinois halving of an end that stays.
        for (int k = 0; k < kRefineSteps; ++k) {
            if (fb == 0.0 || std::abs(b - a) <= kConverged * b) return found(direction, b, out);
            const double c = b - fb * (b - a) / (fb - fa);
            double fc;
            if (!residual(c, &fc)) return false;
            if ((fc > 0.0) != (fb > 0.0)) {
                a = b, fa = fb;
            } else {
                fa *= 0.5;
            }
            const double moved = std::abs(c - b);
            b = c, fb = fc;
            if (moved <= kConverged * b) return found(direction, b, out);
        }
        return false;
    }

private:
    // Where the right camera images the point at range t of the ray; false off its sensor.
    bool pixel(const Vector3d& direction, double t, Vector2d* uv) const {
        const Vector3d q = to_right_.t + t * direction;
        if (!right_.sees(q)) return false;
        *uv = right_.project(q);
        return true;
    }

    // How far along the ray the point moves for one right pixel along the epipolar line.
    double pixel_step(const Vector3d& direction, double t) const {
        const double dt = 1e-3 * t;
        Vector2d here, there;
        if (!pixel(direction, t, &here) || !pixel(direction, t + dt, &there)) return 0.0;
        return dt / (there - here).norm();
    }

    bool found(const Vector3d& direction, double t, StereoMatch* out) const {
        out->range = t;
        return pixel(direction, t, &out->uv);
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
        for (int v = first; v < end; ++v) {
            double guess = optics.focus_mm;
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                recorder.clear(i);
                const double x = left.column[i];
                if (!(x == x)) continue;
                const double* ray = g.rays->at(i);
                // The projector's model only starts the search near the match (its column
                // surface lies within the noise of it); the match itself uses no projector
                // calibration, as on a real two-camera device.
                const double start = column_range(optics, ray, x, guess);
                if (!(start > 0.0)) continue;
                guess = start;
                StereoMatch m;
                if (!search.find(ray, x, start, &m)) continue;
                const double snr = left.snr[i];
                const double inverse =
                    1.0 / (double(snr) * snr) + field.inverse_snr2(m.uv.x(), m.uv.y());
                recorder.record(i, m.range, 1.0 / std::sqrt(inverse));
                if (matched) {
                    (*matched)[2 * i] = m.uv.x();
                    (*matched)[2 * i + 1] = m.uv.y();
                }
            }
        }
    });
}

}  // namespace camera
}  // namespace qobemu
