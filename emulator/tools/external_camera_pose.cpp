// The extrinsic of an external camera. Every board view pairs the 3-D centres of its markers
// (from the 3-D camera) with their images in the external camera; since both cameras stay put
// while the board moves, all pairs of all views share one pose. Each view with enough pairs
// gives a start by PnP; the start that the pairs of all views agree with best begins one
// Levenberg-Marquardt fit over all of them, repeated without the pairs it cannot explain.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/last_error.h"
#include "vision/camera_pose.h"
#include "tools/external_camera.h"
#include "tools/external_markers.h"
#include "tools/marker_points.h"

namespace qobemu::vision {

namespace {

constexpr int kViews = 3;
// Pairs one view needs to give a start: a plane's pose from its homography.
constexpr std::size_t kStartPairs = 4;
// Pairs the extrinsic needs over all views: six degrees of freedom, with room to tell a wrong
// pair from the rest.
constexpr std::size_t kMinPairs = 6;
// A pair counts while its residual stays within this many deviations of the residuals' spread,
// estimated robustly (median distance / 1.1774, the median of a 2-D Gaussian's radius)...
constexpr double kInlierDeviations = 4.5;
// ...and never below this many pixels: noise-free data leave a spread of a few hundredths of a
// pixel, well below what a detector can promise.
constexpr double kMinTolerancePixels = 1.0;
constexpr int kMaxRounds = 20;

const char* const kWhich[kViews] = {"first", "second", "third"};

struct Pairs {
    std::vector<ImagePair> all;
    std::vector<int> view;  // the view each pair comes from
    std::size_t per_view[kViews] = {};
};

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool pair_views(const char* operation, const ExternalView (&views)[kViews],
                const ExternalCamera& camera, Pairs* pairs) {
    for (int v = 0; v < kViews; ++v) {
        std::map<int, MarkerPoint> located;
        std::map<int, Eigen::Vector2d> seen;
        if (!marker_points(operation, kWhich[v], *views[v].point_map, *views[v].image,
                           QOB::CodedCircleMarkerType(), &located) ||
            !external_markers(operation, views[v].external, camera, &seen)) {
            return false;
        }
        for (const auto& [code, centre] : located) {
            const auto image = seen.find(code);
            if (image == seen.end()) continue;
            pairs->all.push_back({centre.point, image->second});
            pairs->view.push_back(v);
            ++pairs->per_view[v];
        }
    }
    return true;
}

double median(std::vector<double> values) {
    const auto middle = values.begin() + long(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::vector<int> every(std::size_t n) {
    std::vector<int> indices(n);
    for (std::size_t i = 0; i < n; ++i) indices[i] = int(i);
    return indices;
}

std::vector<Eigen::Vector3d> points_of(const Pairs& pairs) {
    std::vector<Eigen::Vector3d> points;
    for (const auto& pair : pairs.all) points.push_back(pair.point);
    return points;
}

// The start: of the views' own poses, the one whose median residual over every pair is least,
// so that neither a view with a wrong pair nor one that fits only itself wins.
bool best_start(const Lens& lens, const Pairs& pairs, geometry::Rigid* start) {
    double best = std::numeric_limits<double>::infinity();
    for (int v = 0; v < kViews; ++v) {
        if (pairs.per_view[v] < kStartPairs) continue;
        std::vector<ImagePair> own;
        for (std::size_t i = 0; i < pairs.all.size(); ++i) {
            if (pairs.view[i] == v) own.push_back(pairs.all[i]);
        }
        geometry::Rigid pose;
        if (!linear_pose(lens, own, &pose) || !refine_pose(lens, own, every(own.size()), &pose)) {
            continue;
        }
        const double score = median(reprojection_errors(lens, pairs.all, pose));
        if (score < best) {
            best = score;
            *start = pose;
        }
    }
    return std::isfinite(best);
}

}  // namespace

bool external_camera_pose(const char* operation, const ExternalView (&views)[3],
                          const ExternalCamera& camera, Eigen::Matrix4d* extrinsic, double* rms) {
    const std::string prefix = std::string(operation) + ": ";
    Pairs pairs;
    if (!pair_views(operation, views, camera, &pairs)) return false;
    const std::size_t* n = pairs.per_view;
    if (std::max({n[0], n[1], n[2]}) < kStartPairs) {
        return fail(kNotFound, prefix + "the external camera sees " + std::to_string(n[0]) + ", " +
                                   std::to_string(n[1]) + " and " + std::to_string(n[2]) +
                                   " of the markers located in 3-D in the three views; at least "
                                   "one view needs " +
                                   std::to_string(kStartPairs));
    }
    if (pairs.all.size() < kMinPairs) {
        return fail(kNotFound, prefix + "the three views pair " +
                                   plural(pairs.all.size(), "marker", "markers") +
                                   " with the external camera; at least " +
                                   std::to_string(kMinPairs) + " are needed");
    }
    const std::vector<Eigen::Vector3d> points = points_of(pairs);
    if (nearly_collinear(points, every(points.size()))) {
        return fail(kInvalidArgument,
                    prefix + "the " + std::to_string(points.size()) +
                        " paired markers lie on one line, which leaves the rotation about it "
                        "undetermined");
    }
    const Lens lens(camera.K, camera.dist);
    geometry::Rigid pose;
    if (!best_start(lens, pairs, &pose)) {
        return fail(kInvalidArgument, prefix +
                                          "no view's markers fix the external camera's pose "
                                          "(each view's lie on one line or out of its view)");
    }
    std::vector<double> errors = reprojection_errors(lens, pairs.all, pose);
    std::vector<int> kept;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (std::isfinite(errors[i])) kept.push_back(int(i));
    }
    for (int round = 0; round < kMaxRounds && kept.size() >= kMinPairs; ++round) {
        if (!refine_pose(lens, pairs.all, kept, &pose)) break;
        errors = reprojection_errors(lens, pairs.all, pose);
        std::vector<double> kept_errors;
        for (int i : kept) kept_errors.push_back(errors[std::size_t(i)]);
        const double spread = median(kept_errors) / 1.1774;
        const double tolerance = std::max(kMinTolerancePixels, kInlierDeviations * spread);
        std::vector<int> agreeing;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            if (errors[i] <= tolerance) agreeing.push_back(int(i));
        }
        if (agreeing == kept) break;
        kept = agreeing;
    }
    if (kept.size() < kMinPairs) {
        return fail(kNotFound, prefix + "only " + std::to_string(kept.size()) + " of the " +
                                   std::to_string(pairs.all.size()) +
                                   " paired markers agree with one pose; at least " +
                                   std::to_string(kMinPairs) + " are needed");
    }
    if (nearly_collinear(points, kept)) {
        return fail(kInvalidArgument,
                    prefix + "the " + std::to_string(kept.size()) +
                        " markers that agree with one pose lie on one line, which leaves the "
                        "rotation about it undetermined");
    }
    double sum = 0;
    for (int i : kept) sum += errors[std::size_t(i)] * errors[std::size_t(i)];
    *rms = std::sqrt(sum / double(kept.size()));
    *extrinsic = Eigen::Matrix4d::Identity();
    extrinsic->topLeftCorner<3, 3>() = pose.R;
    extrinsic->topRightCorner<3, 1>() = pose.t;
    return true;
}

}  // namespace qobemu::vision
