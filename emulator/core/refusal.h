// Why a value was refused: an error code and a reason without the operation's name, so that the
// same check can speak for a capture ("X1::Capture: ...") and for a settings file.
#pragma once

#include <optional>
#include <string>

namespace qobemu {
namespace camera {

struct Refusal {
    int code;
    std::string reason;
};

using Verdict = std::optional<Refusal>;  // empty: accepted

}  // namespace camera
}  // namespace qobemu
