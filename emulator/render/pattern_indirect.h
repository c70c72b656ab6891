// Light that reaches a surface from the projector by way of one other surface, under the
// "patterns" fidelity: a lit surface re-emits diffusely the pattern it receives at its own
// projector coordinate, so that in a concave corner each pixel also records other places' codes.
// One bounce, between the surfaces the camera sees.
//
// The camera's view is cut into at most 1024 square tiles (37 px at 1280 x 1024, 10 px at
// 320 x 256: the cost is about the same at every resolution), and each tile holds one patch per
// scene object seen around it (the 4 largest). A pixel belongs to the patches of its object at the
// four tile centres around it, with bilinear (tent) weights. A patch's radiance for pattern k is
// the weighted mean of its pixels' own direct light (every second pixel each way where tiles are
// 32 px or more): a fringe finer than a tile averages out of it, as it does physically over a
// surface that wide, while codes as coarse as a tile carry over whole. The tent, unlike a flat
// tile, leaves almost nothing of a fine fringe (under 1 % of a fringe a quarter of a tile wide,
// where a flat tile would keep up to 8 %, an artefact of where tiles end). Between two patches
// that face each other and see each other (one shadow ray between their points, each the surface
// that the patch's pixel nearest its tile centre sees), the form factor
// cos_r cos_s A_s / (pi d^2 + A_s): the point-to-disc law, bounded where patches meet at a
// crease. What a patch receives is interpolated bilinearly over the tile centres to the pixels of
// its object, and reflected by each pixel's own reflectance.
//
// Not modelled: light from surfaces that the camera does not see, second bounces, and the band,
// a millimetre or two wide, along a crease, where a fine fringe from just across the crease is
// too close to average out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <Eigen/Dense>

#include "render/geometry.h"
#include "render/optics.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

class PatternIndirect {
public:
    // What pixel i's surface re-emits of each pattern straight from the projector: p_c, one per
    // pattern (pattern_light.h's PatternLight::own).
    using OwnLight = std::function<void(std::size_t i, std::array<double, 3>* out)>;

    // The patches of the camera's traced view (optics and world as that camera's own) and the
    // form factors between them: the part of the work that does not depend on the patterns.
    PatternIndirect(const Optics& optics, const World& world, const Geometry& geometry);

    std::size_t patch_count() const { return patches_.size(); }
    // Form factors between patches that see each other, each way counted.
    std::size_t link_count() const { return sender_.size(); }

    // Gathers what each patch re-emits of `count` patterns in the colour channels c that
    // channels[c] names (those a sensor reads), then what each patch receives.
    void illuminate(std::size_t count, const std::array<bool, 3>& channels, const OwnLight& own);

    // Adds to out[k], k < count (at most illuminate's count), what pixel i receives by one
    // bounce, as p_c, in illuminate's channels (the others are left as they are).
    void add(std::size_t i, std::size_t count, std::array<double, 3>* out) const;

    // A coordinate's share of the tile centres on either side of it.
    struct Tent {
        int count = 0;
        int centre[2] = {0, 0};
        double weight[2] = {0.0, 0.0};
    };

private:
    struct Patch {
        Eigen::Vector3d point;   // reference frame: the surface its pixel nearest its centre sees
        Eigen::Vector3d normal;  // there
        // Sum of weight x area x normal over its pixels: its area as seen from a direction is
        // minus this along the direction (its pixels on both sides of a fold each count).
        Eigen::Vector3d facing = Eigen::Vector3d::Zero();
        double area = 0.0;  // sum of weight x area (mm^2)
        std::int32_t object = -1;
        std::int32_t pixel = -1;        // the pixel nearest its tile centre
        double distance_squared = 0.0;  // of that pixel from the centre (px^2)
    };
    // A pixel's share of the tile centres around it.
    struct Share {
        int tile;
        double weight;
    };

    int shares(int u, int v, Share out[4]) const;
    int patch_of(int tile, std::int32_t object) const;  // -1 when the tile has none
    void find_patches();
    void find_transport(const World& world);
    // Visits the pixels that make the patches, one per stride_ x stride_ block at a place spread
    // by a hash (so that no fringe aliases into a patch's radiance), on tile rows phase,
    // phase + 3, ...: tile rows that far apart share no patch, so that threads add into patches
    // without a lock, in an order that never depends on the thread count.
    void gather_samples(int phase, const std::function<void(int u, int v)>& visit) const;

    const Geometry& geometry_;
    double fx_, fy_;  // the camera's, for the area a pixel sees
    int tile_ = 1;
    int stride_ = 1;  // between the pixels that make the patches (each way)
    int tiles_x_ = 0;
    int tiles_y_ = 0;
    std::vector<Tent> across_, down_;           // per pixel column and row
    std::vector<Patch> patches_;                // grouped by tile, by object within a tile
    std::vector<std::uint32_t> first_of_tile_;  // per tile, and the end
    // Per receiving patch, its senders and their form factors.
    std::vector<std::uint32_t> first_sender_;
    std::vector<std::uint32_t> sender_;
    std::vector<double> factor_;
    std::size_t count_ = 0;
    std::vector<int> channels_;     // illuminate's, as indices
    std::vector<double> received_;  // per patch, channel (of channels_) and pattern: irradiance
};

}  // namespace camera
}  // namespace qobemu
