/*
 * Picks the matrix applied to output points for each coordinate choice, and checks, stores and
 * returns the white balance ratios. One selector mapping serves the setter, the getter and the
 * range query, so all three accept the same channels. The ratios are shared state guarded by
 * state_mutex_, and arguments are checked before the lock is taken.
 */
#include "camera/x1_camera.h"

#include <string>

#include "core/errors.h"
#include "core/last_error.h"
#include "core/number_text.h"

namespace qobemu {
namespace camera {
namespace {

// Index of a white balance channel (red 0, green 1, blue 2), or -1.
int channel_index(QOB::BalanceSelector channel) {
    switch (channel) {
        case QOB::BalanceSelector_Red: return 0;
        case QOB::BalanceSelector_Green: return 1;
        case QOB::BalanceSelector_Blue: return 2;
        default: return -1;
    }
}

// Returns the result of fail, so callers can report and return in one statement.
bool bad_channel(const char* operation, QOB::BalanceSelector channel) {
    return fail(kInvalidArgument, std::string(operation) + ": selector " + std::to_string(channel) +
                                      " names no colour channel (Red, Green or Blue)");
}

}  // namespace

bool X1Camera::output_transform(const char* operation, const World& world,
                                const Transform& transform, const Options& options,
                                Eigen::Matrix4d* output) const {
    // The custom matrix is ignored here; only transform_to_camera decides between leaving points
    // in the reference frame and moving them to the projector's.
    if (transform.coordinate_select == Transform::CoordinateSelect_Disabled) {
        *output = options.transform_to_camera ? Eigen::Matrix4d::Identity()
                                              : optics_.ref_to_projector.matrix();
        return true;
    }
    // The option array lists the matrix row by row while Eigen defaults to columns; without
    // RowMajor it would be read transposed.
    const Eigen::Matrix4d t =
        Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(transform.transform);
    if (transform.coordinate_select == Transform::CoordinateSelect_Camera) {
        *output = t;
        return true;
    }
    // Points go to the board's frame first and through the custom matrix second, so the product's
    // order matters. If the board step fails, *output is left unwritten.
    Eigen::Matrix4d to_board;
    if (!reference_to_board(operation, world, &to_board)) return false;
    *output = t * to_board;
    return true;
}

bool X1Camera::temperature(QOB::CameraTempSelector part, float* celsius) {
    return part_temperature_now("X1::GetCameraTemperature", part, celsius);
}

bool X1Camera::set_balance(QOB::BalanceSelector channel, float ratio) {
    const char* operation = "X1::SetBalanceRatio";
    const int c = channel_index(channel);
    if (c < 0) return bad_channel(operation, channel);
    if (!limits_.balance_ratio.contains(ratio)) {
        return fail(kOutOfRange, std::string(operation) + ": ratio " + number_text(ratio) +
                                     " is outside " + number_text(limits_.balance_ratio.min) +
                                     " to " + number_text(limits_.balance_ratio.max));
    }
    // Reached only with a valid channel and ratio, so a refused call leaves the stored value as it
    // was.
    std::lock_guard<std::mutex> lock(state_mutex_);
    balance_[0][c] = ratio;
    return true;
}

bool X1Camera::balance(QOB::BalanceSelector channel, float* ratio) {
    const int c = channel_index(channel);
    if (c < 0) return bad_channel("X1::GetBalanceRatio", channel);
    std::lock_guard<std::mutex> lock(state_mutex_);
    *ratio = static_cast<float>(balance_[0][c]);
    return true;
}

// Only validates the selector; it hands back no range itself.
bool X1Camera::balance_range(QOB::BalanceSelector channel) {
    return channel_index(channel) >= 0 || bad_channel("X1::GetBalanceRange", channel);
}

}  // namespace camera
}  // namespace qobemu
