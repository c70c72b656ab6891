/*
 * Keeps the state a camera has whatever its model, and answers whether the camera may work at the
 * moment. Operations that need the device go through ready(), which also closes a camera whose
 * connection is gone. What must outlast one camera object (the capture count, the total open time,
 * the cover, the ground truth) sits in the shared device state under its own mutex, while the open
 * flag and the bandwidth belong to the camera and its state_mutex_. Where both locks are needed,
 * state_mutex_ is taken first. Simulated durations are slept with neither of them held.
 */
#include "camera/camera_core.h"

#include <thread>

#include "camera/temperature.h"
#include "core/errors.h"
#include "core/last_error.h"
#include "core/number_text.h"
#include "render/device_world.h"
#include "render/roi_rules.h"
#include "replay/replay_capture.h"

namespace qobemu {
namespace camera {
namespace {

// Gives the region in the form "ROI(10,20,300,200)": x, y, width, height, for error messages.
std::string roi_text(const QOB::ROI& roi) {
    return "ROI(" + std::to_string(roi.x) + "," + std::to_string(roi.y) + "," +
           std::to_string(roi.width) + "," + std::to_string(roi.height) + ")";
}

// Every port type other than GigE reads as USB.
const char* port_name(const devices::DeviceProfile& profile) {
    return profile.port_type == QOB::PortType_GIGE ? "GigE" : "USB";
}

}  // namespace

// The device argument is moved from, so the later initialisers read the member device_. This
// relies on the header declaring device_ before limits_ and optics_, and limits_ before
// bandwidth_, which starts at the highest rate the device allows.
CameraCore::CameraCore(std::shared_ptr<devices::VirtualDevice> device,
                       std::shared_ptr<DeviceState> state, const char* model)
    : device_(std::move(device)),
      state_(std::move(state)),
      model_(model),
      limits_(limits_for(device_->profile())),
      optics_(device_optics(device_->profile())),
      bandwidth_(limits_.bandwidth_mb_s.max) {}

// The device is released last: a new Create can claim it only once the results have ended and the
// open time is added to the device's total.
void CameraCore::end_core() {
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (open_) stop_open_clock();
        open_ = false;
    }
    results_.end();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->has_camera = false;
}

// Returns what fail() returns, so a caller can refuse and leave in one statement.
bool CameraCore::refuse(const char* operation, const Refusal& refusal) const {
    return fail(refusal.code, std::string(operation) + ": " + refusal.reason);
}

// --- life cycle -------------------------------------------------------------------------------

bool CameraCore::connected() const { return devices::is_connected(*device_); }

// Adds the session that is ending to the device's total. It leaves open_ set, so the caller must
// clear the flag before letting go of state_mutex_, or the same session would be counted again.
void CameraCore::stop_open_clock() {
    const double seconds = std::chrono::duration<double>(Clock::now() - opened_at_).count();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open_seconds += seconds;
}

bool CameraCore::open() {
    if (!connected())
        return fail(kInvalidState, operation("Open") + ": the device is not connected");
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Opening an open camera succeeds and keeps the first start time; resetting it would lose the
    // seconds already run.
    if (!open_) {
        open_ = true;
        opened_at_ = Clock::now();
    }
    return true;
}

bool CameraCore::is_open() {
    // Asked often (a polling loop, every call of a careful caller): while the device is
    // connected the answer is the flag alone, read without the lock its writers hold.
    if (connected()) return open_;
    // Only the disconnected path takes the lock, because it changes the flag. The first call to
    // get here ends the session; later ones find open_ false and add nothing.
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (open_) {
        stop_open_clock();
        open_ = false;  // a lost connection closes the camera
    }
    return open_;
}

void CameraCore::close() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (open_) stop_open_clock();
    open_ = false;
}

// Checks in the order connection, open flag, cover, so the error names the first obstacle. A lost
// connection also closes the camera here, and it has to be opened again once the device is back.
bool CameraCore::ready(const char* operation, bool optics) {
    const bool linked = connected();
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!linked) {
        if (open_) stop_open_clock();
        open_ = false;
        return fail(kInvalidState, std::string(operation) + ": the device is not connected");
    }
    if (!open_) return fail(kInvalidState, std::string(operation) + ": camera is not open");
    if (optics && profile().protective_cover) {
        // Nested inside state_mutex_, the same order as in stop_open_clock(); taking the two the
        // other way round elsewhere could deadlock.
        std::lock_guard<std::mutex> device_lock(state_->mutex);
        if (!state_->cover.is_open(Clock::now())) {
            return fail(kInvalidState,
                        std::string(operation) + ": the protective cover is not open");
        }
    }
    return true;
}

// The count doubles as the index of the next capture: after four captures it is 4, and the fifth
// runs with k = 4.
std::uint64_t CameraCore::captures_so_far() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->captures;
}

void CameraCore::count_capture(std::uint64_t k) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The maximum keeps the count from going back. If it already stands at 7, a capture that
    // started with k = 4 leaves it at 7 instead of setting it to 5.
    state_->captures = std::max(state_->captures, k + 1);
}

void CameraCore::keep_capture(const Frame& frame, const World& world, const Request3D& request) {
    // Stays null under any other fidelity or without truth. The null is stored as well, so
    // patterns of an earlier capture never stand beside the truth of a later one. The copy is made
    // before the lock is taken.
    std::shared_ptr<const PatternCapture> patterns;
    if (frame.truth && world.fidelity == devices::Fidelity::kPatterns) {
        patterns = std::make_shared<const PatternCapture>(
            PatternCapture{optics_, world, request, frame.truth->geometry});
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->truth = frame.truth;
    state_->patterns = std::move(patterns);
}

// Sleeps until the scaled duration has passed since started, so computing time counts towards it:
// with 400 ms to take and 150 ms spent rendering, 250 ms are slept, and nothing when rendering
// took longer.
void CameraCore::take_time(double acquisition_ms, Clock::time_point started) const {
    const double scaled = acquisition_ms * device_time_scale(profile());
    // Written as a negation so that a NaN returns here too, as zero and negative values do.
    if (!(scaled > 0)) return;
    std::this_thread::sleep_until(started + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double, std::milli>(scaled)));
}

bool CameraCore::reference_to_board(const char* operation, const World& world,
                                    Eigen::Matrix4d* transform) const {
    geometry::Rigid board_to_scene;
    if (!world.scene || !world.scene->first_board(&board_to_scene)) {
        return fail(kUnsupported, std::string(operation) +
                                      ": the custom transform is relative to the calibration "
                                      "board, and the scene has none");
    }
    *transform = world.ref_to_scene.then(board_to_scene.inverse()).matrix();
    return true;
}

std::function<void(const Request2D&, Frame*)> CameraCore::tuning_renderer(const Optics& optics,
                                                                          const World& world) {
    // Shared by all copies of the returned function, so a copied renderer continues the numbering
    // instead of repeating noise. The function also holds this, so it must not outlive the camera;
    // optics and world are its own copies.
    auto calls = std::make_shared<std::uint64_t>(0);
    return [this, optics, world, calls](const Request2D& request, Frame* frame) {
        World w = world;
        // Counting starts at 1, so even the first image differs from the plain world's key. The
        // multiplier is odd, so different call numbers give different products.
        w.noise_key ^= 0x9E3779B97F4A7C15ull * ++*calls;  // each image of a run its own noise
        const Clock::time_point started = Clock::now();
        camera::capture_2d(optics, w, request, frame);
        take_time(frame->acquisition_ms, started);
    };
}

// --- settings ---------------------------------------------------------------------------------

bool CameraCore::set_bandwidth(float mb_s) {
    if (!limits_.bandwidth_mb_s.contains(mb_s)) {
        return fail(kOutOfRange, operation("SetBandwidth") + ": bandwidth " + number_text(mb_s) +
                                     " MB/s is outside " + number_text(limits_.bandwidth_mb_s.min) +
                                     " to " + number_text(limits_.bandwidth_mb_s.max) + " for a " +
                                     port_name(profile()) + " device");
    }
    // Split off so that loading a settings file, which hands the limits to the file reader, can
    // store its value directly.
    set_bandwidth_unchecked(mb_s);
    return true;
}

float CameraCore::bandwidth() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return bandwidth_;
}

void CameraCore::set_bandwidth_unchecked(float mb_s) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    bandwidth_ = mb_s;
}

bool CameraCore::part_temperature_now(const char* operation, QOB::CameraTempSelector part,
                                      float* celsius) {
    // Tested before ready(), so a wrong selector is reported even on a closed camera.
    if (part > QOB::CameraTempSelector_SensorBoard) {
        return fail(kInvalidArgument, std::string(operation) + ": selector " +
                                          std::to_string(part) + " names no part");
    }
    if (!ready(operation, false)) return false;
    double seconds;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // The running session is not in the device's total until it ends, so it is added here: 120
        // s from earlier sessions and 30 s in this one give 150 s.
        seconds = open_ ? std::chrono::duration<double>(Clock::now() - opened_at_).count() : 0.0;
    }
    std::uint64_t captures;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        seconds += state_->open_seconds;
        captures = state_->captures;
    }
    return part_temperature(part, captures, seconds, celsius);
}

// --- region of interest -----------------------------------------------------------------------

bool CameraCore::check_roi(const char* operation, const QOB::ROI& roi) const {
    // The first camera's sensor size sets the bounds for the region, whichever camera it is used
    // with.
    const devices::Resolution& sensor = profile().cameras.front();
    const std::string problem = roi_problem(roi, sensor.width, sensor.height);
    if (problem.empty()) return true;
    return fail(kOutOfRange, std::string(operation) + ": " + roi_text(roi) + ": " + problem);
}

QOB::ROI CameraCore::adjust_roi(const QOB::ROI& roi) const {
    const devices::Resolution& sensor = profile().cameras.front();
    // The camera:: prefix is needed: inside the class the plain name finds this member, which
    // hides the free function.
    return camera::adjust_roi(roi, sensor.width, sensor.height);
}

QOB::ROIRange CameraCore::roi_range() const {
    const devices::Resolution& sensor = profile().cameras.front();
    return camera::roi_range(sensor.width, sensor.height);
}

// --- protective cover -------------------------------------------------------------------------

bool CameraCore::has_cover(const char* operation) const {
    if (profile().protective_cover) return true;
    return fail(kUnsupported, std::string(operation) + ": this device has no protective cover");
}

// The cover is checked before the connection, so a device without one gets the "unsupported" error
// in any state. The open flag matters too: a closed camera cannot move its cover.
bool CameraCore::move_cover(const char* operation, bool open, bool wait) {
    if (!has_cover(operation) || !ready(operation, false)) return false;
    Clock::time_point arrival;
    std::uint64_t command;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        arrival = state_->cover.move(open, Clock::now());
        command = state_->cover.command();
    }
    if (!wait) return true;
    // Slept without the device lock, so other calls, including another cover movement, can go on
    // meanwhile.
    std::this_thread::sleep_until(arrival);
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A changed command means another movement replaced this one during the sleep, so the cover
    // need not be where this call sent it.
    if (state_->cover.command() != command) {
        return fail(kInvalidState, std::string(operation) + ": the cover was sent the other way " +
                                       "before it got there");
    }
    return true;
}

// Does not ask ready(), so the status can be read while the camera is closed or disconnected.
bool CameraCore::cover_status(const char* operation, QOB::ProtectiveCoverStatus* status) {
    if (!has_cover(operation)) return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    *status = state_->cover.status(Clock::now());
    return true;
}

}  // namespace camera
}  // namespace qobemu
