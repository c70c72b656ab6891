// What a device's cameras record under projector images, rendered for the emulator's users: the
// pattern images of a 3-D capture under the "patterns" fidelity, and the images of projector
// images a user gives.
//
// A capture's pattern images are not kept: they would take some 100 MB for a two-camera device.
// Its inputs are (the optics, the world, the request and the reference camera's traced view, which
// the ground truth shares), and the images are recorded again from them when asked for. The
// sensor draws its noise per (capture key, camera, pixel, pattern, exposure, scan, channel)
// (pattern_sensor.h), and the light and sensor below are the very ones the capture decoded
// (pattern_light.h, pattern_sensor.h), so every image is the capture's bit for bit. The other
// cameras' views are traced again: a trace is a pure function of the optics and the world.
//
// A user's projector image is 8 bits per projector pixel, row by row, 0 dark and 255 full light;
// a pixel is a square of light (pixel j spanning columns [j - 0.5, j + 0.5)) blurred by the
// projector's defocus where the device is not ideal (a Gaussian of pattern_light.h's sigma_p, the
// squares integrated exactly, cut at 4 sigma) and nothing outside the image. Every camera image
// covers the whole sensor: the ROI limits what a capture decodes, not what its sensor records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/geometry.h"
#include "render/optics.h"
#include "render/pattern_sequence.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

// What a capture's pattern images are recorded again from.
struct PatternCapture {
    Optics optics;
    World world;
    Request3D request;
    std::shared_ptr<const Geometry> reference;  // the reference camera's traced view
};

// What one recorded image is: its pattern, and the exposure (HDR: 0 to 2) and scan (the
// repetitions scan_times asks for) it was recorded under.
struct RecordedPattern {
    PatternInfo pattern;
    int exposure = 0;
    int scan = 0;
};

// Whether every camera has the reference camera's size, which the layouts below take for granted.
bool cameras_share_size(const Optics& optics);

// The images a capture records, in the order it records them: per exposure, per scan, its mode's
// sequence.
std::vector<RecordedPattern> recorded_patterns(const Request3D& request);

// Every camera's images, camera after camera, image after image (recorded_patterns' order),
// pixels row by row: cameras x images x height x width bytes.
void render_pattern_images(const PatternCapture& capture, std::uint8_t* out);

// {"patterns": [{"kind", "period", "shift", "bit", "exposure", "scan"}, ...],
//  "projector": {"width", "height", "camera_matrix", "distortion", "extrinsic"}}: the images and
// the projector that cast them (its 9 + 5 intrinsics and the reference camera -> projector
// transform, as GetIntrinsicParameters and GetExtrinsicMatrix report a camera's).
std::string pattern_description(const PatternCapture& capture);

// What every camera records of `count` projector images (width x height bytes each, the
// projector's size) under the request's first exposure, its gamma, balance and colour, in the
// world: cameras x count x camera height x width bytes, as render_pattern_images lays them out.
void render_projection(const Optics& optics, const World& world, const Request3D& request,
                       const std::uint8_t* images, std::size_t count, std::uint8_t* out);

}  // namespace camera
}  // namespace qobemu
