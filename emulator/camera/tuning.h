// Automatic tuning, measured on the scene: each step renders 2-D images (or reads a point map)
// and looks at what came out, so the results follow the scene, the lighting and the ROI.
//
// Exposure is searched as one "effective exposure" x = time * 10^(gain / 20): the time first (in
// whole milliseconds, within the device's range), gain (in 0.1 dB steps) only when the longest
// time is not enough.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "camera/limits.h"
#include "render/pipeline.h"
#include "core/refusal.h"
#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

// Renders one 2-D image for a request; the i-th call of a tuning run may differ in noise.
using Render2D = std::function<void(const Request2D&, Frame*)>;

struct ExposureSetting {
    int time_ms = 11;
    float gain_db = 0.0f;
};

// Grey levels of the ROI of an image: the mean of the three channels per pixel and the
// brightest channel per pixel.
struct Brightness {
    std::vector<float> grey;
    std::vector<unsigned char> peak;

    double mean() const;
    double saturated_fraction() const;  // pixels with a channel at 250 or more
    // The p-th percentile (0 to 1) of values.
    static double percentile(std::vector<float> values, double p);
};
Brightness measure(const Frame& frame, const QOB::ROI& roi);

// The exposure that brings the ROI's mean grey level near 128 without saturating more than
// 0.5 % of its pixels (the brightest such exposure when both cannot hold).
ExposureSetting auto_exposure(const Render2D& render, Request2D request, const QOB::ROI& roi,
                              const CameraLimits& limits);

// One to three exposures that together cover the ROI: the shortest keeps its brightest pixels
// just below saturation, the longest lifts its darkest lit pixels (10th percentile of those that
// show at all) to about 100; one in between when they are more than 10 times apart.
std::vector<ExposureSetting> auto_hdr(const Render2D& render, Request2D request,
                                      const QOB::ROI& roi, const CameraLimits& limits);

// Red, green and blue ratios that make the ROI's mean colour grey, green kept as given. frames
// images are averaged per measurement. Refused (-6) when no pixel of the ROI is neither dark nor
// saturated, (-7) when grey needs a ratio outside the device's range.
Verdict balance_to_grey(const Render2D& render, Request2D request, const QOB::ROI& roi, int frames,
                        const Range<float>& ratios, double balance[3]);

// Noise removal settings from a point map's own spacing: the distance within which a point's
// neighbours count (3 times the median spacing of neighbouring valid points) and how many a
// point needs (half the 10th percentile of the counts that valid points have). Refused (-6)
// when the map holds too few valid points to tell.
Verdict noise_removal_from(const double* points, int width, int height, double* distance,
                           int* point_number);

}  // namespace camera
}  // namespace qobemu
