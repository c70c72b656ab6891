// The two-camera device under the "patterns" fidelity: both cameras record the projector's
// sequence and decode its column (pattern_measure.h), and a left pixel's point is where its ray
// meets the right camera's view of the same column. The projector only codes the surface; it
// needs no calibration, as on a real two-camera device.
//
// The right camera's column map is sampled (pattern_field.h) at the projection of a point of the
// left ray, and the range at which it equals the left pixel's column is found by Newton's method
// along the ray, bracketed once the residual changes sign. The search starts where the
// projector's model puts the column (the one use of the projector's calibration, to start near
// the match) and goes at most 8 right pixels along the epipolar line from there. A hole: no match
// there, a match off the right sensor or without 16 decoded right pixels around it, or one that
// the right columns' roughness there (a depth step, a crease, too tight a curve) could put more
// than 0.5 um off. A surface the right camera does not see (occlusion) leaves no match of its
// column, and the projector's shadow leaves no column at all.
//
// The range's expected noise comes from both columns' noise: the left pixel's and the right
// sample's.
#pragma once

#include <vector>

#include "render/geometry.h"
#include "render/measure.h"
#include "render/optics.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

// measure_patterns on a two-camera device. matched, when given, receives per reference pixel the
// (u, v) in the right image where its column was found (NaN where none was): the position the
// correspondence map reports for the measured point.
void measure_stereo(const Optics& optics, const World& world, const Request3D& request,
                    const Geometry& geometry, Measurement* out,
                    std::vector<double>* matched = nullptr);

}  // namespace camera
}  // namespace qobemu
