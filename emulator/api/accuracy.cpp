// The accuracy test on a circle grid.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "store/store.h"
#include "QOB/QOB.h"
#include "tools/accuracy_test.h"
#include "tools/external_camera_args.h"

using namespace qobemu;

namespace {

// Measures how accurately a point map reproduces a printed circle grid and hands the circle
// centres and two error figures back to the caller. TestAccuracy turns the image and point map
// handles into live objects, has check_request judge the plain arguments, reads the optional
// camera parameters and then runs vision::accuracy_test. Each step runs only if the one before
// succeeded, and a failure leaves its reason in the last error, from which the return code is
// taken. Results stay in a local record until the test has succeeded.
bool check_request(const char* operation, const float* intrinsics, const float* distortion,
                   int rows, int cols, float spacing, const float* pairs, const float* triples) {
    const std::string prefix = std::string(operation) + ": ";
    // Comparing the two null tests refuses exactly the mixed cases: both given or both null
    // passes, one without the other fails.
    if ((intrinsics == nullptr) != (distortion == nullptr)) {
        return fail(kInvalidArgument,
                    prefix + "give both the intrinsic parameters and the distortion, or neither");
    }
    // The product is taken in 64 bits because 65536 x 65536 does not fit in a 32-bit int. A 1 x 1
    // grid gives 1 and is refused; 1 x 2 gives 2 and passes.
    if (rows < 1 || cols < 1 || std::int64_t(rows) * cols < 2) {
        return fail(kInvalidArgument, prefix + "a grid of " + std::to_string(rows) + " x " +
                                          std::to_string(cols) +
                                          " circles has no neighbours to measure");
    }
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too; isfinite then catches infinity.
    if (!(spacing > 0.0f) || !std::isfinite(spacing)) {
        return fail(kInvalidArgument, prefix + "the spacing must be a positive number of mm");
    }
    // The pointers carry no length, so the caller must provide two floats in pairs and three in
    // triples for each centre found.
    if (pairs == nullptr || triples == nullptr) {
        return fail(kInvalidArgument, prefix + "no storage given for the circle centres");
    }
    return true;
}

}  // namespace

int QOB::TestAccuracy(const Image& image, const PointMap& point_map, const float* intrinsics,
                      const float* distortion, int rows, int cols, float spacing, float* pairs,
                      float* triples, float& mean_error, float& max_error) {
    const char* operation = "TestAccuracy";
    Call call(operation, Args()
                             .handle(value_of(image))
                             .handle(value_of(point_map))
                             .pointer(intrinsics)
                             .pointer(distortion)
                             .integer(rows)
                             .integer(cols)
                             .real(spacing)
                             .pointer(pairs)
                             .pointer(triples)
                             .out()
                             .out());
    auto picture = live_object(operation, images(), image, "image");
    // The point map is looked up only when the image was found, so the error still names the first
    // handle that failed, and one null test on map covers both.
    auto map = picture ? live_object(operation, point_maps(), point_map, "point map") : nullptr;
    if (!map) return call.result(error_code());
    if (!check_request(operation, intrinsics, distortion, rows, cols, spacing, pairs, triples)) {
        return call.result(error_code());
    }
    vision::AccuracyCamera camera;
    // Testing intrinsics alone is enough here, since check_request has already refused a call that
    // gives only one of the two arrays.
    if (intrinsics != nullptr &&
        !vision::read_intrinsics(operation, intrinsics, distortion, camera.K, camera.dist)) {
        return call.result(error_code());
    }
    // Tells the test whether K and dist were filled from the caller or left as constructed.
    camera.given = intrinsics != nullptr;
    vision::AccuracyResult result;
    const int code =
        vision::accuracy_test(operation, *picture, *map, camera, rows, cols, spacing, &result);
    // On a failed test, or when an injected answer leaves outputs alone, the arrays and both error
    // values keep what the caller had in them.
    if (code == kOk && call.writes_outputs()) {
        // Coordinates are packed without gaps: centre 2 goes to pairs[4] and pairs[5] and to
        // triples[6] to triples[8]. The loop is bounded by centres_2d, so centres_3d must be at
        // least as long.
        for (std::size_t i = 0; i < result.centres_2d.size(); ++i) {
            pairs[2 * i] = float(result.centres_2d[i].x());
            pairs[2 * i + 1] = float(result.centres_2d[i].y());
            for (int k = 0; k < 3; ++k) triples[3 * i + k] = float(result.centres_3d[i][k]);
        }
        mean_error = float(result.mean_error);
        max_error = float(result.max_error);
    }
    return call.result(code);
}
