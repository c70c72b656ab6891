// Automatic exposure settings written into either model's capture options (the fields they share
// have the same names). The camera renders its reference camera's view with the image request it
// would capture with (balance, and the X2's projector colour, already in it); the 3-D exposure is
// measured with the scene lit as the first exposure's patterns light it.
#pragma once

#include <vector>

#include "camera/limits.h"
#include "camera/options_common.h"
#include "render/pipeline.h"
#include "QOB/QOB.h"
#include "camera/tuning.h"

namespace qobemu {
namespace camera {

// The image request lit by the projector at the options' first 3-D exposure.
template <class O>
Request2D pattern_lit(const O& options, Request2D image) {
    const Exposure first = exposures_of(options).front();
    image.projector = true;
    image.time_ms = first.time_ms;
    image.gain_db = first.gain_db;
    image.projector_brightness = first.projector_brightness;
    return image;
}

// GetAutoCaptureSetting: one 3-D exposure (the HDR set would override it) and the 2-D one.
template <class O>
void tune_capture(const Render2D& render, const Request2D& image, const QOB::ROI& roi,
                  const CameraLimits& limits, O* options) {
    const Exposure first = exposures_of(*options).front();
    const ExposureSetting for_3d = auto_exposure(render, pattern_lit(*options, image), roi, limits);
    const ExposureSetting for_2d = options->use_projector_capturing_2d_image
                                       ? for_3d
                                       : auto_exposure(render, image, roi, limits);
    options->hdr_exposure_times = 0;
    options->projector_brightness = first.projector_brightness;
    options->scan_times = first.scan_times;
    options->exposure_time_3d = for_3d.time_ms;
    options->gain_3d = for_3d.gain_db;
    options->exposure_time_2d = for_2d.time_ms;
    options->gain_2d = for_2d.gain_db;
}

// GetAutoHdrCaptureSetting: one to three exposures that together cover the ROI.
template <class O>
void tune_hdr(const Render2D& render, const Request2D& image, const QOB::ROI& roi,
              const CameraLimits& limits, O* options) {
    const Exposure first = exposures_of(*options).front();
    const std::vector<ExposureSetting> set =
        auto_hdr(render, pattern_lit(*options, image), roi, limits);
    options->hdr_exposure_times = static_cast<int>(set.size());
    for (std::size_t i = 0; i < set.size(); ++i) {
        options->hdr_exposure_time_content[i] = set[i].time_ms;
        options->hdr_gain_content[i] = set[i].gain_db;
        options->hdr_projector_brightness_content[i] = first.projector_brightness;
        if (!limits.scan_times.contains(options->hdr_scan_times_content[i])) {
            options->hdr_scan_times_content[i] = first.scan_times;
        }
    }
}

// GetAutoNoiseRemovalSetting: the removal values measured on a point map, written as the ones to
// use (automatic removal off); the options stay as they were when the map says nothing.
template <class O>
Verdict set_noise_removal(const double* points, int width, int height, O* options) {
    double distance = 0.0;
    int count = 0;
    const Verdict verdict = noise_removal_from(points, width, height, &distance, &count);
    if (verdict) return verdict;
    options->use_auto_noise_removal = false;
    options->noise_removal_distance = distance;
    options->noise_removal_point_number = count;
    return verdict;
}

}  // namespace camera
}  // namespace qobemu
