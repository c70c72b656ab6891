// Tracing the lobes of glossy pixels (pattern_glossy.h): for a set of pixels of the camera's
// view, what each one's glossy surface mirrors, as at most GlossyLight::kSourcesPerPixel spots of
// the projector's image, each tagged with the object it lies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/geometry.h"
#include "render/optics.h"
#include "render/pattern_glossy.h"
#include "render/pipeline.h"
#include "scene/material.h"

namespace qobemu {
namespace camera {

struct PixelSources {
    int count = 0;
    GlossyLight::Source at[GlossyLight::kSourcesPerPixel];
    std::int32_t object[GlossyLight::kSourcesPerPixel] = {};  // the object each spot lies on
};

class LobeTracer {
public:
    // The view is read for the tracer's whole life.
    LobeTracer(const Optics& optics, const World& world, const Geometry& geometry,
               double focus_mm);

    // The sources of each of `pixels` (indices into the view, each seeing a glossy surface, in
    // increasing order) into out[k], from GlossyLight::kSamples samples of each lobe, or
    // kEdgeSamples where `edge`. Safe from several threads at once.
    void trace(const std::vector<std::size_t>& pixels, bool edge, PixelSources* out) const;

private:
    // Whether the camera's own view sees the point (reference frame) on that object, and then
    // whether the projector lights it there (its pixel's shadow test): a shadow ray spared.
    int seen_lit(const Eigen::Vector3d& point_ref, std::int32_t object) const;

    const Optics& optics_;
    const World& world_;
    const Geometry& geometry_;
    double focus_mm_;
    geometry::Rigid scene_to_ref_;
    std::vector<scene::Material::DiscPoint> points_, edge_points_;
};

}  // namespace camera
}  // namespace qobemu
