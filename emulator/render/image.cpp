/*
 * Turns the traced geometry of the camera's pixels into an 8-bit colour image. The request is
 * first reduced to a few constants, with unusable values replaced there, so the pixel loop needs
 * no checks of its own. Each pixel then combines projector and ambient light per channel, scales
 * it by exposure, adds noise if the world has it, and encodes a byte. Rows run in parallel, and
 * every pixel writes only its own three bytes.
 */
#include "render/image.h"

#include <algorithm>
#include <cmath>

#include "render/noise.h"
#include "render/parallel.h"
#include "render/photometry.h"

namespace qobemu {
namespace camera {

void render_image(const Geometry& g, const World& world, const Request2D& request,
                  std::vector<unsigned char>* image) {
    using namespace photometry;
    image->resize(std::size_t(g.width) * g.height * 3);  // every byte is written below
    const double gain = std::isfinite(request.gain_db) ? gain_factor(request.gain_db) : 1.0;
    // An infinite or NaN time counts as 0, as a negative one does, which leaves a black image
    // apart from noise.
    const double time = std::isfinite(request.time_ms) ? std::max(0.0, request.time_ms) : 0.0;
    const double scale = time * gain;
    const double projector =
        request.projector ? kProjector * std::clamp(request.projector_brightness, 0, 240) / 240.0
                          : 0.0;
    // A coloured projector lights only its own channel; white lights all three.
    double lit[3] = {1.0, 1.0, 1.0};
    if (request.color != QOB::ProjectorColor_White) {
        lit[0] = request.color == QOB::ProjectorColor_Red;
        lit[1] = request.color == QOB::ProjectorColor_Green;
        lit[2] = request.color == QOB::ProjectorColor_Blue;
    }
    double channel[3];
    for (int c = 0; c < 3; ++c)
        channel[c] = scale * kResponse[c] * std::max(0.0, request.balance[c]);
    // A gamma that is zero, negative or not finite falls back to 1.
    const double gamma = request.gamma > 0.0 && std::isfinite(request.gamma) ? request.gamma : 1.0;
    const double ambient = ambient_light(world.ambient);

    for_rows(g.height, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * g.width; i < std::size_t(end) * g.width; ++i) {
            const Surface& s = g.surfaces[i];
            // The range is NaN where the ray met nothing, and NaN differs from itself.
            const bool hit = s.range == s.range;
            const PixelRandom random(world.noise_key, i, Stream::kImage);
            for (int c = 0; c < 3; ++c) {
                const double light = reflected(s.direct[c], s.ambient[c], ambient,
                                               lit[c] * projector * s.irradiance);
                double level = hit ? channel[c] * light : 0.0;
                // The variance is taken from the level before noise is added. A pixel without a
                // surface gets noise too, at level 0.
                if (world.noise)
                    level += std::sqrt(noise_variance(level, gain)) * random.gaussian(c);
                // encode() clips to 0..255; BGR: blue first.
                (*image)[3 * i + (2 - c)] = static_cast<unsigned char>(encode(level, gamma) + 0.5);
            }
        }
    });
}

}  // namespace camera
}  // namespace qobemu
