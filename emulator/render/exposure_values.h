// An exposure's values as the light model uses them. The camera checks the options; values it
// lets through that mean nothing here (a negative time, a gamma of 0, NaN) measure nothing rather
// than poison the sums.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/photometry.h"
#include "render/pipeline.h"

namespace qobemu {
namespace camera {

struct ExposureValues {
    double time_ms;    // >= 0
    double gain;       // the factor of gain_db
    double projector;  // P0 x brightness / 240
    int scans;         // >= 1
};

inline ExposureValues exposure_values(const Exposure& e) {
    return {e.time_ms > 0.0 && std::isfinite(e.time_ms) ? e.time_ms : 0.0,
            photometry::gain_factor(std::isfinite(e.gain_db) ? e.gain_db : 0.0),
            photometry::kProjector * std::clamp(e.projector_brightness, 0, 240) / 240.0,
            std::max(1, e.scan_times)};
}

// The request's exposures, or the default one when it gives none.
inline std::vector<ExposureValues> exposure_values(const Request3D& request) {
    std::vector<ExposureValues> out;
    for (const Exposure& e : request.exposures) out.push_back(exposure_values(e));
    if (out.empty()) out.push_back(exposure_values(Exposure()));
    return out;
}

inline double usable_gamma(double gamma) {
    return gamma > 0.0 && std::isfinite(gamma) ? gamma : 1.0;
}

}  // namespace camera
}  // namespace qobemu
