/*
 * Answers an accuracy test request with kNotImplemented, as the last error and as the return
 * value, and leaves the result object untouched.
 */
#include "vision/accuracy_test.h"

#include <string>

#include "core/errors.h"
#include "core/last_error.h"

namespace qobemu::vision {

int accuracy_test(const char* operation, ImageObject&, PointMapObject&, const AccuracyCamera&, int,
                  int, double, AccuracyResult*) {
    fail(kNotImplemented, std::string(operation) + ": not offered by the emulator yet");
    return kNotImplemented;
}

}  // namespace qobemu::vision
