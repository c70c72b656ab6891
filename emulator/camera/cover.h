// The motorised protective cover in front of a device's optics.
//
// It starts Closed. Opening or closing takes kCoverTravel from end to end; a cover sent the other
// way while it moves turns back from where it is. The status is computed from the time of the
// last command, so no thread moves it: Opening / Closing while it travels, then Open / Closed.
// Not thread-safe on its own; the camera guards it with its state mutex.
#pragma once

#include <chrono>
#include <cstdint>

#include "QOB/QOB.h"

namespace qobemu {
namespace camera {

constexpr std::chrono::milliseconds kCoverTravel{500};

class ProtectiveCover {
public:
    using Clock = std::chrono::steady_clock;

    QOB::ProtectiveCoverStatus status(Clock::time_point now) const;
    bool is_open(Clock::time_point now) const {
        return status(now) == QOB::ProtectiveCoverStatus_Open;
    }

    // Sends the cover towards open (or closed); returns when it will get there. Each command
    // gets a new number, so a waiting caller can tell whether another command overtook it.
    Clock::time_point move(bool open, Clock::time_point now);
    std::uint64_t command() const { return command_; }

private:
    double position(Clock::time_point now) const;  // 0 closed, 1 open

    double from_ = 0.0;
    double target_ = 0.0;
    Clock::time_point start_{};
    std::uint64_t command_ = 0;
};

}  // namespace camera
}  // namespace qobemu
