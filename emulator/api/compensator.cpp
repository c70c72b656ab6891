// The fixed-marker compensator. The SDK object is one pointer to the compensator's state, made
// by the constructor and ended by the destructor.
#include <new>
#include <string>

#include "core/call.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "store/store.h"
#include "QOB/QOB.h"
#include "tools/compensator.h"

using namespace qobemu;
using vision::FixedMarkerCompensator;

namespace {

// Lets a caller set up a fixed-marker compensator from a point map and image, measure a
// displacement from later ones and apply the correction to a point map. The methods share the
// object behind state_, which keeps what compensation needs between calls. Each method resolves
// the state first, then the handles in turn, and stops at the first failure. Initialize returns an
// error code, while Update and Apply return 1 for success and 0 for failure.
FixedMarkerCompensator* state_of(void* state, const char* operation) {
    if (state == nullptr) {
        fail(kInvalidState, std::string(operation) + ": the compensator was not constructed");
    }
    // A null state stays null through the cast, and the callers test for it before looking up any
    // handle.
    return static_cast<FixedMarkerCompensator*>(state);
}

}  // namespace

QOB::Compensator_FixedMarkers::Compensator_FixedMarkers() {
    Call call("Compensator_FixedMarkers::Compensator_FixedMarkers");
    state_ = new FixedMarkerCompensator();  // std::bad_alloc reaches the caller, nothing is made
}

QOB::Compensator_FixedMarkers::~Compensator_FixedMarkers() {
    // Runs whenever its owner goes (in Python, at garbage collection): it must not wipe the
    // reason another call failed.
    Call call("Compensator_FixedMarkers::~Compensator_FixedMarkers", Call::kKeepsError);
    // The cast gives delete the real type; deleting through a void pointer would not run the
    // compensator's destructor. A null state_ is harmless here.
    delete static_cast<FixedMarkerCompensator*>(state_);
    state_ = nullptr;
}

int QOB::Compensator_FixedMarkers::Initialize(const PointMap& point_map, const Image& image,
                                              int count) {
    const char* operation = "Compensator_FixedMarkers::Initialize";
    Call call(operation, Args().handle(value_of(point_map)).handle(value_of(image)).integer(count));
    auto* compensator = state_of(state_, operation);
    auto map = compensator ? live_object(operation, point_maps(), point_map, "point map") : nullptr;
    auto picture = map ? live_object(operation, images(), image, "image") : nullptr;
    // A null picture stands for a failure at any of the three lookups, since each runs only after
    // the previous one succeeded. The last error therefore describes the first that failed.
    if (!picture) return call.result(error_code());
    return call.result(compensator->initialize(operation, *map, *picture, count));
}

int QOB::Compensator_FixedMarkers::Update(const PointMap& point_map, const Image& image,
                                          double& value) {
    const char* operation = "Compensator_FixedMarkers::Update";
    Call call(operation, Args().handle(value_of(point_map)).handle(value_of(image)).out());
    auto* compensator = state_of(state_, operation);
    auto map = compensator ? live_object(operation, point_maps(), point_map, "point map") : nullptr;
    auto picture = map ? live_object(operation, images(), image, "image") : nullptr;
    double displacement = 0.0;
    // A non-null picture implies that compensator and map are non-null too. The displacement goes
    // to a local first, so value changes only after a successful update whose outputs are to be
    // written.
    const bool updated = picture && compensator->update(operation, *map, *picture, &displacement);
    if (updated && call.writes_outputs()) value = displacement;
    return call.result(updated ? 1 : 0);
}

int QOB::Compensator_FixedMarkers::Apply(PointMap& point_map) {
    const char* operation = "Compensator_FixedMarkers::Apply";
    Call call(operation, Args().handle(value_of(point_map)));
    auto* compensator = state_of(state_, operation);
    auto map = compensator ? live_object(operation, point_maps(), point_map, "point map") : nullptr;
    // Left untouched, the point map keeps its points.
    const bool applied = map && call.writes_outputs() && compensator->apply(operation, *map);
    // Counts as success either a real apply or a live point map that an injected answer says to
    // leave untouched. In the second case applied is false but the result is still 1; a dead
    // handle or a failed apply gives 0.
    return call.result(applied || (map && !call.writes_outputs()) ? 1 : 0);
}
