// The per-pixel measurement of a 3-D capture under the "patterns" fidelity: every pixel records
// its mode's sequence (pattern_sequence.h) through the scene's light (pattern_light.h) and the
// sensor (pattern_sensor.h), decodes its projector column (pattern_decode.h), and the camera ray
// is cut with the projector's surface of that column (the points its lens images onto that
// column, found by Newton's method along the ray, distortion included). A two-camera device
// matches its two cameras' columns instead (pattern_stereo.h).
//
// A pixel yields a point when some exposure leaves all its readings unsaturated, its modulation
// after the gamma curve reaches light_contrast_threshold (times the mode's contrast factor) and
// its decoding holds; HDR takes, pixel by pixel, the usable exposure of the best fringe
// signal-to-noise ratio SNR = B / sigma_I * sqrt(phase images x scans / 2), from the decoded
// modulation B and the sensor's noise at the decoded mean. Confidence is 1 - exp(-SNR / SNR0).
// ROI, confidence threshold and truncation act as in the analytic model (measure.h), which also
// gives the expected noise each pixel reports to the filters. Flying pixels, wrong fringe
// orders and the bias of indirect light are not drawn: they are what the decoding makes of the
// light. A measured point farther than 6 sigma from its true surface is marked as flying, so that
// the filters leave it out of their averages.
#pragma once

#include <vector>

#include "render/geometry.h"
#include "render/measure.h"
#include "render/optics.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

void measure_patterns(const Optics& optics, const World& world, const Request3D& request,
                      const Geometry& geometry, Measurement* out);

// What a camera decodes: per pixel its projector column (NaN where it decodes none) and the
// signal-to-noise ratio of the fringe it read it from.
struct ColumnMap {
    int width = 0;
    int height = 0;
    std::vector<double> column;
    std::vector<float> snr;
};

// Records and decodes the request's sequence in the camera whose traced view is `geometry`
// (`optics` and `world` as that camera's own: stereo.h's view_of and world_of), within the
// request's ROI. camera: 0 for the reference camera, 1 for the right one (its own noise).
void decode_columns(const Optics& optics, const World& world, const Request3D& request,
                    const Geometry& geometry, std::size_t camera, ColumnMap* out);

// The range along the unit ray `ray` (reference frame) at which the projector images the point
// onto column x, searched by Newton's method from `guess`; NaN when the search fails.
double column_range(const Optics& optics, const double ray[3], double x, double guess);

// What a pixel's measured range becomes, whichever cameras triangulated it: its confidence
// 1 - exp(-SNR / SNR0), the confidence threshold and truncation, the expected noise
// sigma_z = z^2 sigma_u / (f_projector x baseline) along the ray, with sigma_u = period / (2 pi
// SNR), and the flying mark. SNR is that of the projector column the range was triangulated from.
class RangeRecorder {
public:
    // Sizes the measurement's buffers to the geometry; every pixel must then be cleared or
    // recorded.
    RangeRecorder(const Optics& optics, const World& world, const Request3D& request,
                  const Geometry& geometry, Measurement* out);

    void clear(std::size_t i) const;
    // Pixel i at `range` along its ray; left cleared when a threshold or truncation drops it.
    void record(std::size_t i, double range, double snr) const;

private:
    const Request3D& request_;
    const Geometry& geometry_;
    Measurement* out_;
    double period_;
    double snr0_;
    double depth_factor_;
    double scale_;
};

}  // namespace camera
}  // namespace qobemu
