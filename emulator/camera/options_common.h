// What the X1 and X2 capture option records share: the same field names for exposures, HDR,
// filters, noise removal and the ROI, checked and turned into pipeline requests the same way.
// Templates over the record type; x1_options.h and x2_options.h add each model's own fields.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "camera/limits.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/refusal.h"
#include "devices/device_profile.h"
#include "render/pipeline.h"
#include "render/roi_rules.h"

namespace qobemu {
namespace camera {

// Collects the first refusal; later checks do nothing once one has failed.
class Checker {
public:
    // Both ends are allowed. The test is written as "not inside" rather than "below or above" so
    // that NaN, which fails every comparison, is refused too.
    template <class T, class Low, class High>
    void range(const std::string& field, T value, Low min, High max) {
        if (verdict_) return;
        const double v = static_cast<double>(value);
        if (!(v >= static_cast<double>(min) && v <= static_cast<double>(max))) {
            verdict_ = Refusal{kOutOfRange, field + " " + number_text(v) + " is outside " +
                                                number_text(static_cast<double>(min)) + " to " +
                                                number_text(static_cast<double>(max))};
        }
    }
    template <class T>
    void range(const std::string& field, T value, const Range<T>& r) {
        range(field, value, r.min, r.max);
    }
    // Keeps an earlier refusal, so the order of the checks decides which reason is reported when
    // several fields are wrong.
    void refuse(int code, const std::string& reason) {
        if (!verdict_) verdict_ = Refusal{code, reason};
    }
    bool failed() const { return verdict_.has_value(); }
    Verdict verdict() const { return verdict_; }

private:
    // Empty until the first refusal and unchanged after it; still empty at the end means that all
    // checks passed.
    Verdict verdict_;
};

// The value is compared whole, not bit by bit: a mask combining several modes passes only if the
// table lists that very value.
inline bool is_capture_mode(std::uint32_t mode) {
    for (const devices::BitName& m : devices::kModeNames)
        if (m.bit == mode) return true;
    return false;
}

// Names of the modes whose bit is set in the profile, in table order and separated by commas;
// empty when none is set.
inline std::string offered_modes(const devices::DeviceProfile& profile) {
    std::string out;
    for (const devices::BitName& m : devices::kModeNames) {
        if ((profile.capture_modes & m.bit) == 0) continue;
        out += (out.empty() ? "" : ", ") + std::string(m.name);
    }
    return out;
}

// Names one array element in a refusal: entry("hdr_gain_content", 1) gives "hdr_gain_content[1]".
inline std::string entry(const char* array, int i) {
    return std::string(array) + "[" + std::to_string(i) + "]";
}

// The fields both records have, in the order the X1 has always checked them.
template <class O>
void check_common_options(const O& o, const devices::DeviceProfile& profile,
                          const CameraLimits& limits, Checker* checker) {
    Checker& c = *checker;
    // This check comes first and returns on failure because the count bounds the loop below, which
    // indexes the record's HDR arrays without a limit of its own.
    c.range("hdr_exposure_times", o.hdr_exposure_times, limits.hdr_exposures);
    if (c.failed()) return;
    // With HDR on, the plain 3-D fields are left unchecked, as exposures_of and request_2d then
    // read the HDR arrays instead. A count of 2 checks entries 0 and 1 of each array.
    if (o.hdr_exposure_times == 0) {
        c.range("exposure_time_3d", o.exposure_time_3d, limits.exposure_ms);
        c.range("gain_3d", o.gain_3d, limits.gain_db);
        c.range("projector_brightness", o.projector_brightness, limits.projector_brightness);
        c.range("scan_times", o.scan_times, limits.scan_times);
    }
    for (int i = 0; i < o.hdr_exposure_times; ++i) {
        c.range(entry("hdr_exposure_time_content", i), o.hdr_exposure_time_content[i],
                limits.exposure_ms);
        c.range(entry("hdr_gain_content", i), o.hdr_gain_content[i], limits.gain_db);
        c.range(entry("hdr_projector_brightness_content", i), o.hdr_projector_brightness_content[i],
                limits.projector_brightness);
        c.range(entry("hdr_scan_times_content", i), o.hdr_scan_times_content[i], limits.scan_times);
    }
    c.range("exposure_time_2d", o.exposure_time_2d, limits.exposure_ms);
    c.range("gain_2d", o.gain_2d, limits.gain_db);
    c.range("gamma_2d", o.gamma_2d, limits.gamma);
    c.range("gamma_3d", o.gamma_3d, limits.gamma);
    // An unknown mode is told apart from a known one that this device lacks: the first gives
    // kInvalidArgument, the second kUnsupported. The order matters, since a mode that names
    // nothing should not be reported as merely not offered. Testing failed() first also avoids
    // building messages that would be dropped.
    if (!c.failed() && !is_capture_mode(o.capture_mode)) {
        c.refuse(kInvalidArgument,
                 "capture_mode " + std::to_string(o.capture_mode) + " names no capture mode");
    }
    if (!c.failed() && !profile.supports(o.capture_mode)) {
        c.refuse(kUnsupported, "capture_mode " + std::to_string(o.capture_mode) +
                                   " is not offered by this device (it offers " +
                                   offered_modes(profile) + ")");
    }
    if (!c.failed() && o.smoothness > QOB::SmoothnessLevel_Strong) {
        c.refuse(kInvalidArgument,
                 "smoothness " + std::to_string(o.smoothness) + " names no smoothness level");
    }
    c.range("light_contrast_threshold", o.light_contrast_threshold, 0, 255);
    c.range("confidence_threshold", o.confidence_threshold, 0, 1);
    // The radius counts only when normals are wanted, so any value passes while calc_normal is
    // off. The range accepts up to 64, but estimate_normals caps the radius it is given at 32, so
    // 40 and 32 give it the same window.
    if (o.calc_normal) c.range("calc_normal_radius", o.calc_normal_radius, 1, 64);
    // The lower bound depends on the level: with smoothing on, sigma must be at least 0.1, while
    // with it off 0 is accepted as well. The field is checked in both cases, so a negative or NaN
    // sigma is refused even when smoothing is off.
    c.range("smooth_sigma", o.smooth_sigma, o.smoothness != QOB::SmoothnessLevel_Off ? 0.1 : 0.0,
            10);
    c.range("noise_removal_distance", o.noise_removal_distance, 0, 100);
    c.range("noise_removal_point_number", o.noise_removal_point_number, 0, 10000);
    c.range("downsample_distance", o.downsample_distance, 0, 100);
    c.range("reflection_filter_threshold", o.reflection_filter_threshold, 0, 255);
    c.range("bilateral_filter_kernal_size", o.bilateral_filter_kernal_size, 0, 31);
    c.range("bilateral_filter_depth_sigma", o.bilateral_filter_depth_sigma, 0, 1000);
    c.range("bilateral_filter_space_sigma", o.bilateral_filter_space_sigma, 0, 1000);
    // Entries HDR does not use are not checked, but a record must stay writable as JSON.
    for (int i = 0; i < 3 && !c.failed(); ++i) {
        if (!std::isfinite(o.hdr_gain_content[i])) {
            c.refuse(kOutOfRange, entry("hdr_gain_content", i) + " is not a finite number");
        }
    }
}

// Why a custom transform cannot be used, or empty. Both models' records have the same shape.
template <class T>
std::string transform_problem(const T& t) {
    if (t.coordinate_select > T::CoordinateSelect_CaliBoard) {
        return "coordinate_select " + std::to_string(t.coordinate_select) +
               " names no coordinate frame";
    }
    // All 16 entries are checked whichever coordinate frame is selected; the first infinite or NaN
    // entry is the one named.
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(t.transform[i])) {
            return "transform entry " + std::to_string(i) + " is not a finite number";
        }
    }
    return std::string();
}

// An earlier refusal stands and the ROI is then not examined. The rules themselves are in
// capture_roi_problem, whose empty answer means that the ROI is usable.
inline void check_capture_roi(const QOB::ROI& roi, Checker* c) {
    if (c->failed()) return;
    const std::string problem = capture_roi_problem(roi);
    if (!problem.empty()) c->refuse(kOutOfRange, "roi: " + problem);
}

// Exposures of the options: the HDR set when hdr_exposure_times > 0, else the plain one.
template <class O>
std::vector<Exposure> exposures_of(const O& o) {
    // Never empty: a count of 0 or less gives the single plain exposure, and a positive count
    // gives at least one HDR entry. The loop stops at three entries even if the count is larger,
    // so a count of 5 yields 3 exposures and reads nothing past index 2.
    std::vector<Exposure> out;
    if (o.hdr_exposure_times <= 0) {
        out.push_back(Exposure{double(o.exposure_time_3d), double(o.gain_3d),
                               o.projector_brightness, o.scan_times});
        return out;
    }
    for (int i = 0; i < o.hdr_exposure_times && i < 3; ++i) {
        out.push_back(Exposure{double(o.hdr_exposure_time_content[i]),
                               double(o.hdr_gain_content[i]), o.hdr_projector_brightness_content[i],
                               o.hdr_scan_times_content[i]});
    }
    return out;
}

// Copies the fields as they are, without checking or clamping, so the options should have passed
// check_common_options first. Fields that only one model has are left at the defaults of Request3D
// for the caller to fill in.
template <class O>
Request3D common_request_3d(const O& o) {
    Request3D r;
    r.mode = o.capture_mode;
    r.exposures = exposures_of(o);
    r.gamma = o.gamma_3d;
    r.light_contrast_threshold = o.light_contrast_threshold;
    r.confidence_threshold = o.confidence_threshold;
    r.roi = o.roi;
    r.smoothness = o.smoothness;
    r.smooth_sigma = o.smooth_sigma;
    r.bilateral_kernel = o.bilateral_filter_kernal_size;
    r.bilateral_depth_sigma = o.bilateral_filter_depth_sigma;
    r.bilateral_space_sigma = o.bilateral_filter_space_sigma;
    r.auto_bilateral = o.use_auto_bilateral_filter;
    r.auto_noise_removal = o.use_auto_noise_removal;
    r.noise_removal_distance = o.noise_removal_distance;
    r.noise_removal_points = o.noise_removal_point_number;
    r.downsample_distance = o.downsample_distance;
    r.calc_normal = o.calc_normal;
    // Copied even when calc_normal is false, in which case its range was not checked; read it only
    // together with calc_normal.
    r.normal_radius = o.calc_normal_radius;
    return r;
}

// The 2-D image of the options: its own exposure, gain and gamma, lit by the projector or not.
template <class O>
Request2D request_2d(const O& o) {
    Request2D r;
    r.time_ms = o.exposure_time_2d;
    r.gain_db = o.gain_2d;
    r.gamma = o.gamma_2d;
    r.projector = o.use_projector_capturing_2d_image;
    // With HDR on, the 2-D image takes the brightness of the first HDR exposure, because the plain
    // projector_brightness is not checked then. It is filled in even when the projector is not
    // used for the image.
    r.projector_brightness =
        o.hdr_exposure_times > 0 ? o.hdr_projector_brightness_content[0] : o.projector_brightness;
    return r;
}

}  // namespace camera
}  // namespace qobemu
