#include "vision/grid_dots.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <Eigen/Dense>

#include "geometry/constants.h"
#include "vision/components.h"
#include "vision/conic.h"
#include "vision/edges.h"
#include "vision/threshold.h"

namespace qobemu::vision {

namespace {

using geometry::kTwoPi;

// Blobs smaller than this are noise, or dots too small to place to a fraction of a pixel.
constexpr double kMinArea = 12;
// Dots seen more obliquely than about 78 degrees are not measured.
constexpr double kMinAxisRatio = 0.2;
// How far a blob's area may be from that of the ellipse of its moments.
constexpr double kMinFill = 0.8;
constexpr double kMaxFill = 1.2;
// The threshold compares each pixel with the mean of a window this share of the image's size
// (within limits): wider than the detector's, as grid dots may be large, and a window that a
// dot fills would lose its middle. A pixel must exceed the mean by this many times the noise.
constexpr int kWindowDivisor = 4;
constexpr int kMinHalfWindow = 8;
constexpr int kMaxHalfWindow = 256;
constexpr double kNoiseMargin = 3.0;
constexpr double kMinMargin = 2.0;
// Least contrast between dot and surround, in grey levels and in multiples of the noise.
constexpr double kMinContrast = 10.0;
constexpr double kMinContrastToNoise = 6.0;
// Where, in ellipse radii, the surround is read and the rays to the edge start and end: short
// of 1.5, so that rays stay off the neighbours of dots spaced a little over a diameter apart.
constexpr double kSurround = 1.4;
constexpr double kRayStart = 0.5;
// Rays to the edge: about one per pixel of perimeter, within these limits.
constexpr int kMinRays = 24;
constexpr int kMaxRays = 360;
// Share of the rays that must find the edge.
constexpr double kMinEdgeShare = 0.75;
// Largest RMS distance of the edge points from their ellipse, pixels: a floor for the model's
// own error (lens distortion bends a large dot's outline off an ellipse, in proportion to its
// size) plus a multiple of the noise-to-contrast ratio, which the edge points' scatter follows.
constexpr double kMaxEdgeRmsFloor = 0.06;
constexpr double kMaxEdgeRmsPerSize = 0.001;
constexpr double kMaxEdgeRmsPerNoise = 3.0;
// The smallest semi-axis measured, pixels.
constexpr double kMinSemiAxis = 1.5;

struct Ellipse {
    Eigen::Vector2d centre;
    Eigen::Matrix2d axes;
    Eigen::Vector2d at(double t, double angle) const {
        return centre + t * (axes * Eigen::Vector2d(std::cos(angle), std::sin(angle)));
    }
};

double median(std::vector<double> values) {
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The ellipse of a blob's moments; false when the blob cannot be a dot.
bool blob_ellipse(const Blob& blob, int width, int height, Ellipse* ellipse) {
    MomentEllipse moments;
    if (blob.area < kMinArea || !moment_ellipse(blob, width, height, &moments)) return false;
    if (moments.minor < kMinAxisRatio * moments.major) return false;
    if (moments.fill < kMinFill || moments.fill > kMaxFill) return false;
    ellipse->centre = moments.centre;
    ellipse->axes = moments.axes;
    return true;
}

// The grey values of the dot and of its surround, each a plane over the image: the light
// falls off across a board, and a level that ignored it would shift the edge outwards on the
// brighter side of a dot and inwards on the other, moving its centre towards the light.
struct Levels {
    Eigen::Vector2d origin;
    Eigen::Vector3d white;  // value at the origin, then its slopes along x and y
    Eigen::Vector3d black;

    double contrast() const { return white(0) - black(0); }
    // Half-way between dot and surround at p.
    double middle(const Eigen::Vector2d& p) const {
        const Eigen::Vector3d h(1.0, p.x() - origin.x(), p.y() - origin.y());
        return (white.dot(h) + black.dot(h)) / 2;
    }
};

struct GreySample {
    Eigen::Vector2d offset;
    double value;
};

// The plane through the samples, refitted without those far off it (a neighbour's edge reaching
// into the surround of closely spaced dots).
bool grey_plane(std::vector<GreySample> samples, double tolerance, Eigen::Vector3d* plane) {
    for (int round = 0; round < 3; ++round) {
        if (samples.size() < 6) return false;
        Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
        Eigen::Vector3d right = Eigen::Vector3d::Zero();
        for (const auto& s : samples) {
            const Eigen::Vector3d h(1.0, s.offset.x(), s.offset.y());
            normal += h * h.transpose();
            right += s.value * h;
        }
        if (!solve_spd<3>(normal, right, plane)) return false;
        std::vector<double> residuals;
        for (const auto& s : samples) {
            residuals.push_back(
                std::abs(Eigen::Vector3d(1.0, s.offset.x(), s.offset.y()).dot(*plane) - s.value));
        }
        const double limit = std::max(3 * 1.4826 * median(residuals), tolerance);
        std::vector<GreySample> kept;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (residuals[i] <= limit) kept.push_back(samples[i]);
        }
        if (kept.size() == samples.size()) return true;
        samples.swap(kept);
    }
    return true;
}

bool dot_levels(const GreyImage& image, const Ellipse& dot, double noise, Levels* levels) {
    constexpr int kAngles = 24;
    std::vector<GreySample> inside;
    std::vector<GreySample> around;
    // Samples beyond the image's border are left out: a dot near it keeps the rest.
    const auto sample = [&](double t, double angle, std::vector<GreySample>* into) {
        const Eigen::Vector2d p = dot.at(t, angle);
        double value;
        if (image.sample(p.x(), p.y(), &value)) into->push_back({p - dot.centre, value});
    };
    sample(0.0, 0.0, &inside);
    for (int k = 0; k < kAngles; ++k) {
        const double angle = kTwoPi * k / kAngles;
        sample(0.3, angle, &inside);
        sample(0.6, angle, &inside);
        sample(kSurround - 0.1, angle, &around);
        sample(kSurround, angle, &around);
    }
    levels->origin = dot.centre;
    const double tolerance = std::max(2.0, 3 * noise);
    return inside.size() > kAngles && around.size() > kAngles &&
           grey_plane(inside, tolerance, &levels->white) &&
           grey_plane(around, tolerance, &levels->black);
}

// The edge points on rays from the ellipse's centre and the ellipse they fix; edge points far
// off the first fit are dropped and the fit repeated. *rms: their RMS distance from it.
bool fit_edge(const GreyImage& image, const Ellipse& rough, const Levels& levels, Ellipse* fitted,
              std::vector<Eigen::Vector2d>* edge, double* rms) {
    const Eigen::Vector2d radii = symmetric_eigen(rough.axes).values;
    const double perimeter = kTwoPi * std::sqrt(radii.squaredNorm() / 2);
    const int rays = std::clamp(static_cast<int>(std::lround(perimeter)), kMinRays, kMaxRays);
    const double expected = (1.0 - kRayStart) / (kSurround - kRayStart);
    // Local coordinates about the rough centre, scaled to the dot, keep the conic well
    // conditioned.
    const Eigen::Vector2d origin = rough.centre;
    const double scale = radii(1);
    std::vector<Eigen::Vector2d> points;
    edge->clear();
    for (int k = 0; k < rays; ++k) {
        const double angle = kTwoPi * (k + 0.5) / rays;
        Eigen::Vector2d found;
        const double level = levels.middle(rough.at(1.0, angle));
        if (find_edge(image, rough.at(kRayStart, angle), rough.at(kSurround, angle), level, true,
                      expected, &found)) {
            edge->push_back(found);
            points.push_back((found - origin) / scale);
        }
    }
    if (points.size() < kMinEdgeShare * rays) return false;
    Eigen::Matrix3d conic;
    for (int round = 0; round < 2; ++round) {
        if (!fit_ellipse(points, &conic)) return false;
        double sum = 0;
        for (const auto& q : points) sum += std::pow(conic_distance(conic, q), 2);
        *rms = std::sqrt(sum / points.size()) * scale;
        if (round == 1) break;
        const double limit = std::max(3 * *rms, 0.1) / scale;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (conic_distance(conic, points[i]) > limit) continue;
            points[kept] = points[i];
            (*edge)[kept] = (*edge)[i];
            ++kept;
        }
        if (kept == points.size()) break;
        points.resize(kept);
        edge->resize(kept);
        if (points.size() < kMinEdgeShare * rays) return false;
    }
    Eigen::Vector2d centre;
    Eigen::Matrix2d shape;
    if (!std::isfinite(*rms) || !ellipse_of_conic(conic, &centre, &shape)) return false;
    fitted->centre = origin + scale * centre;
    fitted->axes = scale * inverse_sqrt_spd(shape);
    return fitted->centre.allFinite() && fitted->axes.allFinite();
}

// Measures the dot a blob suggests, twice: the blob's moments only roughly place its edge.
bool measure_dot(const GreyImage& image, Ellipse ellipse, double noise, Dot* dot) {
    double rms = 0;
    for (int pass = 0; pass < 2; ++pass) {
        Levels levels;
        if (!dot_levels(image, ellipse, noise, &levels)) return false;
        const double contrast = levels.contrast();
        if (contrast < std::max(kMinContrast, kMinContrastToNoise * noise)) return false;
        if (!fit_edge(image, ellipse, levels, &ellipse, &dot->edge, &rms)) {
            return false;
        }
        const Eigen::Vector2d radii = symmetric_eigen(ellipse.axes).values;
        const double limit = kMaxEdgeRmsFloor + kMaxEdgeRmsPerSize * radii(1) +
                             kMaxEdgeRmsPerNoise * noise / contrast;
        if (rms > limit) return false;
        if (radii(0) < kMinSemiAxis || radii(0) < kMinAxisRatio * radii(1)) return false;
    }
    dot->centre = ellipse.centre;
    dot->axes = ellipse.axes;
    dot->size = std::sqrt(std::abs(ellipse.axes.determinant()));
    return true;
}

}  // namespace

bool find_dots(const GreyImage& image, std::vector<Dot>* dots, std::string* why) {
    dots->clear();
    try {
        const double noise = estimate_noise(image);
        const int half_window = std::clamp(std::max(image.width(), image.height()) / kWindowDivisor,
                                           kMinHalfWindow, kMaxHalfWindow);
        const BrightRuns bright =
            bright_runs(image, half_window, std::max(kMinMargin, kNoiseMargin * noise));
        if (bright.overflow) {
            *why = "the image has too much fine detail to search";
            return false;
        }
        for (const Blob& blob : bright_components(bright)) {
            Ellipse rough;
            Dot dot;
            if (blob_ellipse(blob, image.width(), image.height(), &rough) &&
                measure_dot(image, rough, noise, &dot)) {
                dots->push_back(std::move(dot));
            }
        }
    } catch (const std::bad_alloc&) {
        dots->clear();
        *why = "not enough memory";
        return false;
    }
    return true;
}

}  // namespace qobemu::vision
