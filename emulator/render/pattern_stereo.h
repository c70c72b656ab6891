// The two-camera device under the "patterns" fidelity: both cameras record the projector's
// sequence and decode its column (pattern_measure.h), and a left pixel's point is where its ray
// meets the right camera's view of the same column. The projector only codes the surface; it
// needs no calibration, as on a real two-camera device.
//
// The right camera's column map is sampled (pattern_field.h) at the projection of a point of the
// left ray, and the range at which it equals the left pixel's column is found by a root search
// along the ray: secant steps until the root is bracketed, then false position. The search starts
// where the projector's model puts the column (the one use of the projector's calibration, to
// start near the match) and goes at most 8 right pixels along the epipolar line from there. No
// match there, a match off the right sensor or in a cell of the right map that does not serve (a
// depth step, a crease, an undecoded pixel) is a hole: a surface the right camera does not see
// (occlusion) leaves no match of its column, and the projector's shadow leaves no column at all.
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
