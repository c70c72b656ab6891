#include "vision/marker_measure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/constants.h"
#include "vision/conic.h"
#include "vision/edges.h"
#include "markers/marker_code.h"
#include "vision/marker_view.h"
#include "vision/ring_reading.h"

namespace qobemu::vision {

namespace {

using geometry::kTwoPi;

// Smallest disc read (its longer semi-axis, pixels): at fewer pixels a dot and a bar beside it
// look like a marker, and the ring's sectors are too few pixels to tell its code reliably.
constexpr double kMinDiscRadius = 3.5;
// Least contrast between disc and gap, in grey levels and in multiples of the noise.
constexpr double kMinContrast = 10.0;
constexpr double kMinContrastToNoise = 6.0;
// Rays to the disc's edge: about one per pixel of its perimeter within these limits; the first
// fit, from the blob's rough ellipse, takes the fewest, and may miss the ellipse by more.
constexpr int kMinDiscRays = 24;
constexpr int kMaxDiscRays = 180;
constexpr double kRoughEdgeRmsFactor = 2.0;
// Share of the disc's edge rays that must find the edge.
constexpr double kMinEdgeShare = 0.75;
// Largest RMS distance of the disc's edge points from their ellipse, pixels: a floor for the
// model's own error plus a multiple of the noise-to-contrast ratio, which the edge points'
// scatter follows (about 1.5 times it, for sharp edges). Blobs of other shapes, bars and
// corners, fit ellipses far worse.
constexpr double kMaxEdgeRmsFloor = 0.06;
constexpr double kMaxEdgeRmsPerNoise = 3.0;
// A two-level image puts every edge on pixel boundaries, so its edge points scatter about the
// true edge by the pixels' quantisation (a uniform error over a pixel: 0.29 pixels RMS across an
// edge that meets the pixels at a slant); its floor allows for that.
constexpr double kMaxTwoLevelEdgeRms = 0.45;
// Share of the gap's samples that must be dark, and how dark (of the contrast above black).
constexpr double kMinDarkGapShare = 0.95;
constexpr double kDarkGapLimit = 0.35;
// A sector's mean must differ from the threshold by this share of the contrast (in a view
// without perspective, which may misplace the sectors a little, by the smaller share), and each
// boundary between sectors lie within this share of a sector from where the sectors put it.
constexpr double kMinSectorMargin = 0.2;
constexpr double kMinRoughSectorMargin = 0.1;
constexpr double kMaxBoundaryOffset = 0.15;
// How well the boundaries must agree with a grid of sectors (the mean resultant length of N
// times their angles), as the final view shows them and as a view without perspective does,
// where strong perspective shifts them by some degrees.
constexpr double kMinBoundaryAgreement = 0.8;
constexpr double kMinRoughBoundaryAgreement = 0.3;
// Share of the samples just outside the ring that must be dark.
constexpr double kMinDarkOutsideShare = 0.5;
// The spread allowed to the horizon's scale (1 when the rings lie at the family's radii).
constexpr double kMinHorizonScale = 0.6;
constexpr double kMaxHorizonScale = 1.6;
// How far (pixels along the ring) the rays for the rings' edges keep from the ends of a run of
// white sectors, and how many one run may have.
constexpr double kRingEdgeMargin = 3.0;
constexpr int kMaxRingEdgeRays = 64;
// Share of the rays that must find the white sectors' edges, and the largest RMS distance of
// those edges from their rings, as a share of the ring's width.
constexpr double kMinRingEdgeShare = 0.5;
constexpr double kMaxRingRadiusError = 0.2;
// Prior deviation of the horizon's direction terms, in disc radii: 0.01 puts the horizon 100
// disc radii away, about where ordinary views of a marker put it. It matters only where the
// white sectors leave a direction unseen, and weighs less the more pixels the disc spans, since
// the edge points' noise, in disc radii, falls with them.
constexpr double kHorizonPrior = 0.01;
// Least scatter assumed for the rings' edge points, pixels: a few sectors' edges sampled where
// pixels meet them at different phases scatter more than the disc's many points show.
constexpr double kMinRingEdgeNoise = 0.05;

// Coordinates about the candidate, scaled to its size, which keep the conics well conditioned.
struct Frame {
    Eigen::Vector2d origin;
    double scale;
    Eigen::Vector2d to_image(const Eigen::Vector2d& q) const { return origin + scale * q; }
    Eigen::Vector2d to_local(const Eigen::Vector2d& p) const { return (p - origin) / scale; }
};

// An ellipse in the image as the map of the unit circle: centre + axes * (cos, sin).
struct Ellipse {
    Eigen::Vector2d centre;
    Eigen::Matrix2d axes;
    Eigen::Vector2d at(double t, double angle) const {
        return centre + t * (axes * Eigen::Vector2d(std::cos(angle), std::sin(angle)));
    }
};

struct Levels {
    double white = 0;
    double black = 0;
    double contrast() const { return white - black; }
    double middle() const { return (white + black) / 2; }
};

double median(std::vector<double> values) {
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The disc's grey value near its middle and the gap's half-way between disc and ring.
bool disc_levels(const GreyImage& image, const Ellipse& disc, double gap_t, Levels* levels) {
    std::vector<double> inside;
    std::vector<double> gap;
    double value;
    if (!image.sample(disc.centre.x(), disc.centre.y(), &value)) return false;
    inside.push_back(value);
    for (int k = 0; k < 16; ++k) {
        const double angle = kTwoPi * k / 16;
        if (k % 2 == 0) {
            const Eigen::Vector2d p = disc.at(0.4, angle);
            if (!image.sample(p.x(), p.y(), &value)) return false;
            inside.push_back(value);
        }
        const Eigen::Vector2d q = disc.at(gap_t, angle);
        if (!image.sample(q.x(), q.y(), &value)) return false;
        gap.push_back(value);
    }
    levels->white = median(inside);
    levels->black = median(gap);
    return true;
}

// Sub-pixel points of the disc's edge on rays from the ellipse's centre, at most max_rays of
// them, and the ellipse they fix (local coordinates); edge points far off the first fit are
// dropped and the fit repeated.
bool fit_disc_edge(const GreyImage& image, const Ellipse& disc, const Levels& levels, double t_max,
                   const Frame& frame, int max_rays, Eigen::Matrix3d* conic, double* rms) {
    const Eigen::Vector2d radii = symmetric_eigen(disc.axes).values;
    const double perimeter = kTwoPi * std::sqrt(radii.squaredNorm() / 2);
    const int rays = std::clamp(static_cast<int>(std::lround(perimeter)), kMinDiscRays, max_rays);
    const double t_min = 0.5;
    const double expected = (1.0 - t_min) / (t_max - t_min);
    std::vector<Eigen::Vector2d> points;
    points.reserve(rays);
    for (int k = 0; k < rays; ++k) {
        const double angle = kTwoPi * (k + 0.5) / rays;
        Eigen::Vector2d edge;
        if (find_edge(image, disc.at(t_min, angle), disc.at(t_max, angle), levels.middle(), true,
                      expected, &edge)) {
            points.push_back(frame.to_local(edge));
        }
    }
    if (points.size() < kMinEdgeShare * rays) return false;
    for (int round = 0; round < 2; ++round) {
        if (!fit_ellipse(points, conic)) return false;
        double sum = 0;
        for (const auto& q : points) sum += std::pow(conic_distance(*conic, q), 2);
        *rms = std::sqrt(sum / points.size()) * frame.scale;
        if (round == 1) break;
        const double limit = std::max(3 * *rms, 0.1) / frame.scale;
        const auto kept = std::remove_if(points.begin(), points.end(), [&](const auto& q) {
            return conic_distance(*conic, q) > limit;
        });
        if (kept == points.end()) break;
        points.erase(kept, points.end());
        if (points.size() < kMinEdgeShare * rays) return false;
    }
    return std::isfinite(*rms);
}

bool ellipse_in_image(const Eigen::Matrix3d& conic, const Frame& frame, Ellipse* ellipse) {
    Eigen::Vector2d centre;
    Eigen::Matrix2d shape;
    if (!ellipse_of_conic(conic, &centre, &shape)) return false;
    ellipse->centre = frame.to_image(centre);
    ellipse->axes = frame.scale * inverse_sqrt_spd(shape);
    return ellipse->centre.allFinite() && ellipse->axes.allFinite();
}

// Samples the view at radius rho and the given angles; image points.
class ViewSampler {
public:
    ViewSampler(const GreyImage& image, const MarkerView& view, const Frame& frame)
        : image_(image), view_(view), frame_(frame) {}
    Eigen::Vector2d point(double rho, double angle) const {
        return frame_.to_image(view_.point(rho, angle));
    }
    bool value(double rho, double angle, double* value) const {
        const Eigen::Vector2d p = point(rho, angle);
        return image_.sample(p.x(), p.y(), value);
    }
    const GreyImage& image() const { return image_; }

private:
    const GreyImage& image_;
    const MarkerView& view_;
    const Frame& frame_;
};

bool gap_is_dark(const ViewSampler& view, const MarkerFamily& family, const Levels& levels) {
    const int samples = std::max(64, 4 * family.N);
    const double limit = levels.black + kDarkGapLimit * levels.contrast();
    const double rho = (1 + family.r1_to_r0) / 2;
    int dark = 0;
    for (int k = 0; k < samples; ++k) {
        double value;
        if (!view.value(rho, kTwoPi * k / samples, &value)) return false;
        if (value < limit) ++dark;
    }
    return dark >= kMinDarkGapShare * samples;
}

bool outside_is_dark(const ViewSampler& view, const MarkerFamily& family, const Levels& levels) {
    const int samples = std::max(64, 4 * family.N);
    const double rho = family.r2_to_r0 + 0.35 * (family.r2_to_r0 - family.r1_to_r0);
    int dark = 0;
    int seen = 0;
    for (int k = 0; k < samples; ++k) {
        double value;
        if (!view.value(rho, kTwoPi * k / samples, &value)) continue;
        ++seen;
        if (value < levels.middle()) ++dark;
    }
    return dark >= kMinDarkOutsideShare * seen;
}

// The ring's grey values around the marker, each the mean across the ring's width.
bool ring_profile(const ViewSampler& view, const MarkerFamily& family,
                  std::vector<double>* profile) {
    const int samples = std::max(128, 16 * family.N);
    const double width = family.r2_to_r0 - family.r1_to_r0;
    const double radii[] = {family.r1_to_r0 + 0.3 * width, family.r1_to_r0 + 0.5 * width,
                            family.r1_to_r0 + 0.7 * width};
    profile->assign(samples, 0.0);
    for (int k = 0; k < samples; ++k) {
        for (const double rho : radii) {
            double value;
            if (!view.value(rho, kTwoPi * k / samples, &value)) return false;
            (*profile)[k] += value / 3;
        }
    }
    return true;
}

// Reads the ring as the view shows it; a rough view (one that ignores perspective) is read with
// laxer demands on how well the sectors' boundaries agree with their grid.
bool read_code(const ViewSampler& view, const MarkerFamily& family, const Levels& levels,
               bool rough, RingReading* reading, int* code) {
    std::vector<double> profile;
    if (!ring_profile(view, family, &profile)) return false;
    if (!read_ring(profile, family.N, levels.middle(),
                   rough ? kMinRoughBoundaryAgreement : kMinBoundaryAgreement,
                   (rough ? kMinRoughSectorMargin : kMinSectorMargin) * levels.contrast(),
                   reading)) {
        return false;
    }
    *code = static_cast<int>(least_rotation(reading->bits, family.N));
    return is_valid_code(family.N, *code);
}

// Beyond each white sector the board must be dark: a bright stroke that crosses the ring is no
// sector. Points beyond the image's border are not held against the marker.
bool white_sectors_end(const ViewSampler& view, const MarkerFamily& family, const Levels& levels,
                       const RingReading& reading) {
    const double rho = family.r2_to_r0 + 0.35 * (family.r2_to_r0 - family.r1_to_r0);
    for (int i = 0; i < family.N; ++i) {
        if (((reading.bits >> i) & 1u) == 0) continue;
        double value;
        const double angle = reading.start_angle + (i + 0.5) * kTwoPi / family.N;
        if (view.value(rho, angle, &value) && value >= levels.middle()) return false;
    }
    return true;
}

// A point on one of the rings' edges, local coordinates, with the ring's radius over r0; clear
// when it is far enough from the ends of its run of white sectors to place the horizon.
struct RingEdge {
    Eigen::Vector2d point;
    double rho;
    bool clear;
};

// The rings' edge points found, and the rays that looked for them.
struct RingEdges {
    std::vector<RingEdge> found;
    int rays = 0;
};

// Edges of the white sectors against the gap (r1) and against the board (r2), on rays through
// runs of white sectors, about a pixel apart and away from the runs' ends, where blur bends the
// edges towards the black sectors. Runs too short to keep clear of their ends still get rays
// through their middle part, to show that the edges are there.
RingEdges ring_edges(const ViewSampler& view, const MarkerFamily& family, const Levels& levels,
                     const RingReading& reading, const Frame& frame, double disc_radius_px) {
    RingEdges edges;
    const int n = family.N;
    const double k1 = family.r1_to_r0;
    const double k2 = family.r2_to_r0;
    const double sector = kTwoPi / n;
    const auto white = [&](int i) { return ((reading.bits >> (((i % n) + n) % n)) & 1u) != 0; };
    for (int first = 0; first < n; ++first) {
        if (!white(first) || white(first - 1)) continue;
        int length = 1;
        while (length < n && white(first + length)) ++length;
        const double from = reading.start_angle + first * sector;
        const double to = from + length * sector;
        for (const double rho : {k1, k2}) {
            const double radius_px = rho * disc_radius_px;
            const bool clear = (to - from) * radius_px > 2 * kRingEdgeMargin;
            const double margin = clear ? kRingEdgeMargin / radius_px : 0.3 * (to - from);
            const double span_px = (to - from - 2 * margin) * radius_px;
            const int rays = std::min(static_cast<int>(span_px) + 1, kMaxRingEdgeRays);
            for (int r = 0; r < rays; ++r) {
                const double angle = from + margin + (to - from - 2 * margin) * (r + 0.5) / rays;
                const bool inner = rho == k1;
                const Eigen::Vector2d a = view.point(inner ? (1 + k1) / 2 : (k1 + k2) / 2, angle);
                const Eigen::Vector2d b =
                    view.point(inner ? (k1 + k2) / 2 : k2 + (k2 - k1) / 2, angle);
                Eigen::Vector2d edge;
                ++edges.rays;
                if (find_edge(view.image(), a, b, levels.middle(), !inner, 0.5, &edge)) {
                    edges.found.push_back({frame.to_local(edge), rho, clear});
                }
            }
        }
    }
    return edges;
}

// The horizon from the rings' edges. An edge point q of the ring of radius rho r0 lies on
// C0 - (rho^2 - 1) h h^T, so h^T q = sqrt(q^T C0 q / (rho^2 - 1)): linear in h. The rows are
// weighted to equal the edge points' own noise, and a weak prior keeps h near the affine
// (0, 0, 1) where the white sectors leave a direction unseen. Points far off the first fit are
// dropped and the fit repeated.
void fit_horizon(const Eigen::Matrix3d& disc, const std::vector<RingEdge>& edges, double edge_noise,
                 Eigen::Vector3d* horizon) {
    *horizon = Eigen::Vector3d::UnitZ();
    struct Row {
        Eigen::Vector3d q;
        double target;
        double weight;
    };
    std::vector<Row> rows;
    for (const auto& edge : edges) {
        if (!edge.clear) continue;
        const Eigen::Vector3d q(edge.point.x(), edge.point.y(), 1.0);
        const double outside = q.dot(disc * q);
        if (!(outside > 0)) continue;
        const double k = edge.rho * edge.rho - 1;
        rows.push_back({q, std::sqrt(outside / k), k / edge.rho});
    }
    if (rows.size() < 3) return;
    const double prior = std::pow(edge_noise / kHorizonPrior, 2);
    for (int round = 0; round < 2; ++round) {
        Eigen::Matrix3d normal = Eigen::Vector3d(prior, prior, prior * 1e-2).asDiagonal();
        Eigen::Vector3d right(0, 0, prior * 1e-2);
        for (const auto& row : rows) {
            const double w2 = row.weight * row.weight;
            normal += w2 * row.q * row.q.transpose();
            right += w2 * row.target * row.q;
        }
        Eigen::Vector3d solution;
        if (!solve_spd<3>(normal, right, &solution)) return;
        *horizon = solution;
        if (round == 1) break;
        std::vector<double> residuals;
        for (const auto& row : rows) {
            residuals.push_back(std::abs(row.weight * (row.q.dot(solution) - row.target)));
        }
        const double limit = std::max(3 * 1.4826 * median(residuals), 3 * edge_noise);
        std::vector<Row> kept;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (residuals[i] <= limit) kept.push_back(rows[i]);
        }
        if (kept.size() == rows.size() || kept.size() < 3) break;
        rows.swap(kept);
    }
}

// The white sectors' edges must lie on the rings where the family puts them, for a marker;
// other blobs with bright things around them seldom have them there.
bool rings_fit(const MarkerView& view, const RingEdges& edges, const MarkerFamily& family) {
    if (edges.rays == 0 || edges.found.size() < kMinRingEdgeShare * edges.rays) return false;
    double sum = 0;
    for (const auto& edge : edges.found) {
        sum += std::pow(view.radius_at(edge.point) - edge.rho, 2);
    }
    const double rms = edges.found.empty() ? 0 : std::sqrt(sum / edges.found.size());
    return rms <= kMaxRingRadiusError * (family.r2_to_r0 - family.r1_to_r0);
}

}  // namespace

bool measure_marker(const GreyImage& image, const MarkerFamily& family,
                    const DiscCandidate& candidate, double noise, bool two_level,
                    MeasuredMarker* marker) {
    const double gap_t = (1 + family.r1_to_r0) / 2;
    Ellipse disc{candidate.centre, candidate.axes};
    // The axes are symmetric and positive definite: their eigenvalues are the semi-axes.
    const Frame frame{candidate.centre, symmetric_eigen(candidate.axes).values(1)};
    if (!(frame.scale > 0)) return false;

    // The disc's edge, twice: the blob's moments only roughly place it. Few rays do for the
    // first time, and tell most blobs that are no disc.
    Levels levels;
    if (!disc_levels(image, disc, gap_t, &levels)) return false;
    if (levels.contrast() < std::max(kMinContrast, kMinContrastToNoise * noise)) return false;
    Eigen::Matrix3d conic;
    double edge_rms = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (!fit_disc_edge(image, disc, levels, gap_t, frame,
                           pass == 0 ? kMinDiscRays : kMaxDiscRays, &conic, &edge_rms)) {
            return false;
        }
        const double floor = two_level ? kMaxTwoLevelEdgeRms : kMaxEdgeRmsFloor;
        const double limit = floor + kMaxEdgeRmsPerNoise * noise / levels.contrast();
        if (edge_rms > (pass == 0 ? kRoughEdgeRmsFactor * limit : limit)) return false;
        if (!ellipse_in_image(conic, frame, &disc)) return false;
        if (pass == 0 && !disc_levels(image, disc, gap_t, &levels)) return false;
    }
    const Eigen::Vector2d radii = symmetric_eigen(disc.axes).values;
    if (radii(1) < kMinDiscRadius) return false;
    Eigen::Matrix3d disc_conic;
    if (!normalize_ellipse(conic, &disc_conic)) return false;

    // Gap and ring, seen without perspective first: enough to tell a marker and read its code,
    // and to find the white sectors whose edges give the perspective.
    const MarkerView affine(disc_conic, Eigen::Vector3d::UnitZ());
    if (!affine.valid()) return false;
    const ViewSampler affine_sampler(image, affine, frame);
    if (!gap_is_dark(affine_sampler, family, levels)) return false;
    RingReading reading;
    int code = 0;
    if (!read_code(affine_sampler, family, levels, true, &reading, &code)) return false;

    // The white sectors' edges give the horizon, and the view it gives reads the code again;
    // if perspective misled the first reading, the second one chooses the edges once more.
    const double disc_radius_px = std::sqrt(radii(0) * radii(1));
    const double edge_noise = std::max(edge_rms, kMinRingEdgeNoise) / frame.scale;
    RingEdges edges;
    Eigen::Vector3d horizon;
    RingReading final_reading;
    int final_code = 0;
    for (int round = 0;; ++round) {
        const MarkerView rough(disc_conic, round == 0 ? Eigen::Vector3d::UnitZ() : horizon);
        const ViewSampler rough_sampler(image, rough, frame);
        edges = ring_edges(rough_sampler, family, levels, reading, frame, disc_radius_px);
        fit_horizon(disc_conic, edges.found, edge_noise, &horizon);
        const MarkerView view(disc_conic, horizon);
        if (!view.valid()) return false;
        const ViewSampler sampler(image, view, frame);
        if (!read_code(sampler, family, levels, false, &final_reading, &final_code)) return false;
        if (final_code == code || round == 1) break;
        reading = final_reading;
        code = final_code;
    }
    const MarkerView view(disc_conic, horizon);
    if (view.horizon_scale() < kMinHorizonScale || view.horizon_scale() > kMaxHorizonScale) {
        return false;
    }
    if (final_code != code || final_reading.worst_boundary > kMaxBoundaryOffset) return false;
    const ViewSampler sampler(image, view, frame);
    if (!outside_is_dark(sampler, family, levels) ||
        !white_sectors_end(sampler, family, levels, final_reading)) {
        return false;
    }
    if (!rings_fit(view, edges, family)) return false;
    const Eigen::Vector2d centre = frame.to_image(view.centre());
    if ((centre - disc.centre).norm() > 0.25 * radii(0)) return false;
    marker->centre = centre;
    marker->code = code;
    marker->disc_radius = radii(0);
    return true;
}

}  // namespace qobemu::vision
