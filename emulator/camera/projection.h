// What the emulator's control API renders a device's view of a user's projector images with
// (qobemu_project): the device's optics, the world its next capture will see, and one exposure
// under the device's default 3-D capture settings (the SDK's capture option records as they
// come: 11 ms, 0 dB, brightness 240, gamma 1; the X1's blue light where it has it, else white,
// and the X2 record's blue), each of which the caller may change.
//
// Settings: a JSON object with any of "exposure_ms" (3 to 100), "gain_db" (0 to 20),
// "brightness" (an integer, 1 to 240), "gamma" (0.25 to 4) and "color" ("Red", "Green", "Blue" or
// "White", one the device has): the ranges of a capture's options. A malformed text, an unknown
// key or a value of the wrong kind is refused with -1, a value outside its range with -7, a
// colour the device lacks with -5.
//
// Noise: the device's j-th projection since its configuration draws its noise from (seed,
// serial, the next capture's number, j), apart from every capture's: the same configuration and
// calls give the same images, and consecutive projections differ as consecutive captures do. A
// projection is not a capture: it counts as none and moves no drift on.
#pragma once

#include <memory>

#include "camera/device_state.h"
#include "render/optics.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

struct Projection {
    Optics optics;
    World world;
    Request3D request;
    std::shared_ptr<DeviceState> state;
};

// The projection of the current configuration's device with that serial number under the
// settings (null or empty: the defaults); false with the last error set as
// "<operation>: <reason>" (also -4 for no such device, -5 for a replay device or cameras of
// different sizes).
bool projection_for(const char* serial, const char* settings, const char* operation,
                    Projection* out);

// Gives the projection the noise of the device's next projection, and counts it.
void draw_projection_noise(Projection* projection);

}  // namespace camera
}  // namespace qobemu
