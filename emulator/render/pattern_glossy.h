// Light that reaches the camera by way of a glossy surface, under the "patterns" fidelity: the
// camera sees, in a polished or glossy part, the mirror image of another surface that the
// projector lights, and with it that surface's patterns. Where the mirrored stripes outshine the
// part's own, a device decodes the other surface's columns: a wrong point, not a hole.
//
// For each pixel that sees a glossy material (scene/material.h), kSamples directions of its lobe
// are traced through the scene's ray caster: the same fixed set of visible-normal samples for
// every pixel (Hammersley's points), so that the result varies smoothly across a surface and
// repeats exactly from one capture to the next (no sampling noise to add to the sensor's). Where
// a sample meets a surface that the projector lights, it carries that surface's light towards
// the glossy point: its pattern at its own projector coordinate, its irradiance and its
// reflectance from the projector's direction towards the glossy point. Whether the projector
// lights it is the camera's own shadow test where the camera's view sees that very point, and a
// shadow ray to the projector's centre elsewhere.
//
// Lobes are traced at every kSpacing-th pixel each way (pattern_glossy.cpp). A pixel between
// traced ones takes their spots, interpolated bilinearly, where all four see its own object
// without a depth step and mirror the same objects alike (a smooth surface mirrors a smooth
// image); elsewhere (along edges, creases and the borders of what it mirrors) it traces
// kEdgeSamples samples of its own.
//
// A pixel's samples become at most kSourcesPerPixel spots: Gaussian spots of the projector's
// image, each with the moments of a run of samples of one object, in order of their projector
// column (each object's samples cut into runs of as many samples each; runs whose centres lie
// within a projector pixel, a polished lobe's, are one spot). A spot is as wide as its samples'
// spread plus what each stands for (its stratum of the lobe: 1 / (n - 1) of the samples' angular
// spread in variance, carried over the sample's length and foreshortened into projector pixels)
// and the projector's defocus there. A rough lobe thus blurs fine fringes away while coarse
// stripes come through, and its light is read where it falls rather than at one mean; a
// polished one mirrors the stripes sharply. The strongest spots are kept.
//
// Not modelled: light that reaches a surface from the projector by way of a mirror (caustics), a
// glossy surface seen in another glossy one (one bounce only), and the lobe's light onto surfaces
// the patches of pattern_indirect.h spread diffusely (a glossy surface sends others only its
// diffuse part).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/geometry.h"
#include "render/optics.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

class GlossyLight {
public:
    static constexpr int kSamples = 12;
    static constexpr int kEdgeSamples = 4;
    static constexpr int kSourcesPerPixel = 4;  // spots

    // What the glossy surfaces of the camera's traced view (optics and world as that camera's
    // own) mirror; focus_mm: where the projector is in focus.
    GlossyLight(const Optics& optics, const World& world, const Geometry& geometry,
                double focus_mm);


    // Adds to out[k], k < count, what pixel i records of the surfaces its glossy surface mirrors,
    // as p_c (pattern_light.h): intensities(x, y, sigma, values) gives the patterns' intensities
    // at projector coordinate (x, y) under a blur of sigma px; `values` is scratch of count.
    template <class Intensities>
    void add(std::size_t i, std::size_t count, const Intensities& intensities, double* values,
             std::array<double, 3>* out) const {
        const std::vector<Source>& row = rows_[i / width_];
        const std::size_t end = (i + 1) % width_ == 0 ? row.size() : first_[i + 1];
        for (std::size_t s = first_[i]; s < end; ++s) {
            const Source& source = row[s];
            intensities(source.x, source.y, source.sigma, values);
            for (std::size_t k = 0; k < count; ++k) {
                for (int c = 0; c < 3; ++c) out[k][c] += source.weight[c] * values[k];
            }
        }
    }

    // A spot of the projector's image that a pixel sees mirrored.
    struct Source {
        double x = 0.0;
        float y = 0.0f;
        float sigma = 0.0f;
        float weight[3] = {0.0f, 0.0f, 0.0f};  // irradiance x reflectances x lobe, per channel
    };

private:
    std::size_t width_ = 1;
    std::vector<std::vector<Source>> rows_;  // per row of pixels, pixel after pixel
    std::vector<std::uint32_t> first_;       // per pixel, its first source in its row
};

// Whether any object of the scene has a glossy material.
bool has_glossy(const scene::Scene& scene);

// The glossy light of the view, or null when no pixel sees a glossy material.
std::unique_ptr<const GlossyLight> glossy_light(const Optics& optics, const World& world,
                                                const Geometry& geometry, double focus_mm);

}  // namespace camera
}  // namespace qobemu
