/*
 * Answers the compensator's calls with kNotImplemented under the caller's operation name, changing
 * neither the object nor its arguments. initialize returns the code itself, while update and apply
 * return fail's bool, so the code is in the last error.
 */
#include "vision/compensator.h"

#include <string>

#include "core/errors.h"
#include "core/last_error.h"

namespace qobemu::vision {

int FixedMarkerCompensator::initialize(const char* operation, PointMapObject&, ImageObject&, int) {
    fail(kNotImplemented, std::string(operation) + ": not offered by the emulator yet");
    return kNotImplemented;
}

bool FixedMarkerCompensator::update(const char* operation, PointMapObject&, ImageObject&, double*) {
    return fail(kNotImplemented, std::string(operation) + ": not offered by the emulator yet");
}

bool FixedMarkerCompensator::apply(const char* operation, PointMapObject&) {
    return fail(kNotImplemented, std::string(operation) + ": not offered by the emulator yet");
}

}  // namespace qobemu::vision
