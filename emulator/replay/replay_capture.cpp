/*
 * Chooses between playback and rendering for each capture by whether the profile holds a
 * recording. The 3-D playback copies the recorded frame, drops pixels, then estimates normals,
 * downsamples and transforms, so the later steps work on what the filters kept. Captures use the
 * optics that the caller passes in; device_optics builds them from the model and then overwrites
 * the camera and projector geometry with the recorded calibration.
 */
#include "replay/replay_capture.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "replay/replay_recording.h"
#include "render/measure.h"
#include "render/parallel.h"
#include "render/photometry.h"
#include "replay/replay_normals.h"
#include "render/roi_rules.h"

namespace qobemu {
namespace camera {
namespace {

void replay_3d(const devices::Recording& recording, std::uint64_t k, const Optics& optics,
               const Request3D& request, Frame* out) {
    const devices::RecordedFrame& frame = recording.frame(k);
    const int w = recording.width(), h = recording.height();
    const std::size_t n = recording.pixels();
    out->width = w;
    out->height = h;
    out->acquisition_ms = acquisition_ms(request);
    out->points = frame.points;
    out->depth = frame.depth;
    out->confidence.resize(n);
    out->normals.clear();
    out->correspondence.clear();
    for_rows(h, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < w; ++u) {
                const std::size_t i = std::size_t(v) * w + u;
                const double* p = &out->points[3 * i];
                const bool valid =
                    std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
                out->confidence[i] = valid ? 1.0 : 0.0;
                const double depth = out->depth[i];
                // A NaN depth fails both comparisons, so a pixel without depth is dropped whatever
                // the limits are. Confidence here is 0 or 1, so a threshold of 0.5 drops the
                // invalid points and keeps the valid ones.
                const bool kept = roi_contains(request.roi, u, v) &&
                                  depth >= request.truncate_z_min &&
                                  depth <= request.truncate_z_max &&
                                  !(out->confidence[i] < request.confidence_threshold);
                if (!kept) drop_pixel(i, out);
            }
        }
    });
    // Works on the full grid in the camera frame, so it has to come before downsampling and the
    // output transform change either.
    if (request.calc_normal) {
        recorded_normals(optics, w, h, out->points, request.normal_radius, &out->normals);
    }
    downsample_frame(request, out);
    transform_output(request, out);
    if (request.image) {
        out->image = frame.image;
    } else {
        // n is still the recorded pixel count, so the black image has the recorded size even when
        // the points were downsampled.
        out->image.assign(3 * n, 0);
    }
}

void replay_2d(const devices::Recording& recording, std::uint64_t k, const Request2D& request,
               Frame* out) {
    out->width = recording.width();
    out->height = recording.height();
    out->acquisition_ms = std::max(0.0, request.time_ms) + photometry::kReadoutMs;
    out->image = recording.frame(k).image;
}

}  // namespace

void capture_or_replay_3d(const devices::DeviceProfile& profile, std::uint64_t k,
                          const Optics& optics, const World& world, const Request3D& request,
                          Frame* out) {
    if (profile.recording) {
        replay_3d(*profile.recording, k, optics, request, out);
        out->truth.reset();  // a recording has no scene to be true to
    } else {
        capture_3d(optics, world, request, out);
    }
}

void capture_or_replay_2d(const devices::DeviceProfile& profile, std::uint64_t k,
                          const Optics& optics, const World& world, const Request2D& request,
                          Frame* out) {
    if (profile.recording) {
        replay_2d(*profile.recording, k, request, out);
    } else {
        capture_2d(optics, world, request, out);
    }
}

void use_recorded_optics(const devices::DeviceProfile& profile, Optics* optics) {
    if (!profile.recording) return;
    const devices::ReplayIndex& index = profile.recording->index;
    Pinhole& camera = optics->cameras.front();
    camera.width = index.width;
    camera.height = index.height;
    const float* K = index.camera_matrix;
    camera.fx = K[0], camera.cx = K[2], camera.fy = K[4], camera.cy = K[5];
    const float* d = index.distortion;
    camera.k1 = d[0], camera.k2 = d[1], camera.p1 = d[2], camera.p2 = d[3], camera.k3 = d[4];
    geometry::Rigid& to_projector = optics->ref_to_projector;
    // Row r of the 4 x 4 matrix starts at element 4r, so the translation sits at elements 3, 7 and
    // 11.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) to_projector.R(r, c) = index.extrinsic[4 * r + c];
        to_projector.t[r] = index.extrinsic[4 * r + 3];
    }
    // The projector's centre is the point that R x + t sends to zero. With R the identity and t =
    // (-100, 0, 0) it lies at (100, 0, 0) and the baseline is 100. The index accepts an R that is
    // only nearly orthogonal, for which a transpose would not be the exact inverse.
    optics->projector_origin = -(to_projector.R.inverse() * to_projector.t);
    optics->baseline_mm = to_projector.t.norm();
}

Optics device_optics(const devices::DeviceProfile& profile) {
    Optics optics = optics_for(profile);
    use_recorded_optics(profile, &optics);
    return optics;
}

Verdict tuning_refusal(const devices::DeviceProfile& profile) {
    if (!profile.recording) return std::nullopt;
    return Refusal{kUnsupported,
                   "a replay device plays back recorded images and cannot tune settings on them"};
}

}  // namespace camera
}  // namespace qobemu
