/*
 * Checks regions of interest against the sensor's step and size rules, and moves those that fail
 * to a nearby one that passes. An Axis derives the limits for one direction from the sensor's
 * extent, and the reported range, the check and the adjustment all build on it, so they cannot
 * disagree. Each axis is treated alone, x before y. Values are handled in 64 bits, so sums of
 * large offsets and extents do not overflow.
 */
#include "render/roi_rules.h"

#include <algorithm>
#include <cstdint>

namespace qobemu {
namespace camera {
namespace {

constexpr int kXStep = 8;
constexpr int kYStep = 2;
constexpr int kWidthStep = 16;
constexpr int kHeightStep = 4;
constexpr int kMinExtent = 64;

// The rules along one axis.
struct Axis {
    int sensor;
    int offset_step;
    int extent_step;
    int extent_min;
    int extent_max;

    Axis(int sensor_extent, int offset, int extent)
        : sensor(std::max(sensor_extent, 0)), offset_step(offset), extent_step(extent) {
        // A sensor 1000 wide with a step of 16 gives 1000 - 8 = 992. One smaller than a single
        // step keeps its own extent, since rounding down would give 0.
        extent_max = sensor >= extent_step ? sensor - sensor % extent_step : sensor;
        // The minimum never exceeds the maximum: a sensor 40 wide has a maximum of 32, and so a
        // minimum of 32 as well.
        extent_min = std::min(kMinExtent, extent_max);
    }

    bool extent_ok(std::int64_t e) const {
        // The second alternative matters for a sensor smaller than one step, whose only extent is
        // not a multiple of it.
        return e >= extent_min && e <= extent_max && (e % extent_step == 0 || e == extent_max);
    }

    // The allowed extent nearest e.
    int nearest_extent(std::int64_t e) const {
        // Zero and negative extents end here too and become the minimum.
        if (e <= extent_min) return extent_min;
        if (e >= extent_max) return extent_max;
        const std::int64_t down = e - e % extent_step;
        const std::int64_t up = down + extent_step;
        // A tie goes down. With a step of 16, 72 lies 8 from both 64 and 80 and becomes 64, while
        // 75 becomes 80.
        const std::int64_t pick = (e - down <= up - e || up > extent_max) ? down : up;
        return static_cast<int>(std::max<std::int64_t>(pick, extent_min));
    }

    // The allowed offset nearest o for an allowed extent e.
    int nearest_offset(std::int64_t o, int e) const {
        // Needs e to be no larger than the sensor, or the remainder below would be taken of a
        // negative number. An extent from nearest_extent meets this.
        const std::int64_t last = sensor - e;  // the largest offset that still fits
        const std::int64_t last_on_step = last - last % offset_step;
        // Clamping comes first, so the rounding below starts from an offset that fits. On a sensor
        // of 1280 with an extent of 640, 1000 becomes 640; an offset of 13 with a step of 8 stays
        // 13 here and is then rounded to 16.
        o = std::min<std::int64_t>(std::max<std::int64_t>(o, 0), last_on_step);
        const std::int64_t down = o - o % offset_step;
        const std::int64_t up = down + offset_step;
        return static_cast<int>((o - down <= up - o || up > last_on_step) ? down : up);
    }
};

// Reports the first rule broken, in a fixed order, and an empty string when none is.
std::string check_axis(const Axis& a, std::int64_t offset, std::int64_t extent,
                       const char* offset_name, const char* extent_name) {
    const std::string o = std::to_string(offset);
    const std::string e = std::to_string(extent);
    if (offset < 0) return std::string(offset_name) + " " + o + " is negative";
    if (offset % a.offset_step != 0) {
        return std::string(offset_name) + " " + o + " is not a multiple of " +
               std::to_string(a.offset_step);
    }
    if (extent < a.extent_min || extent > a.extent_max) {
        return std::string(extent_name) + " " + e + " is outside " + std::to_string(a.extent_min) +
               " to " + std::to_string(a.extent_max);
    }
    // The range was checked just above, so a failure here can only be the step.
    if (!a.extent_ok(extent)) {
        return std::string(extent_name) + " " + e + " is not a multiple of " +
               std::to_string(a.extent_step);
    }
    if (offset + extent > a.sensor) {
        return std::string(offset_name) + " + " + extent_name + " = " +
               std::to_string(offset + extent) + " reaches past the sensor's " +
               std::to_string(a.sensor) + " pixels";
    }
    return std::string();
}

}  // namespace

QOB::ROIRange roi_range(int sensor_width, int sensor_height) {
    const Axis x(sensor_width, kXStep, kWidthStep);
    const Axis y(sensor_height, kYStep, kHeightStep);
    QOB::ROIRange range;
    range.x_step = kXStep;
    range.y_step = kYStep;
    range.width_step = kWidthStep;
    range.height_step = kHeightStep;
    range.width_min = x.extent_min;
    range.height_min = y.extent_min;
    range.width_max = x.extent_max;
    range.height_max = y.extent_max;
    return range;
}

std::string capture_roi_problem(const QOB::ROI& roi) {
    if (roi.x < 0 || roi.y < 0 || roi.width < 0 || roi.height < 0) {
        return "x, y, width and height must not be negative";
    }
    return std::string();
}

std::string roi_problem(const QOB::ROI& roi, int sensor_width, int sensor_height) {
    // One zero extent is enough to mean the whole image, and x and y are then not checked.
    if (roi.width == 0 || roi.height == 0) return std::string();
    const std::string x =
        check_axis(Axis(sensor_width, kXStep, kWidthStep), roi.x, roi.width, "x", "width");
    if (!x.empty()) return x;
    return check_axis(Axis(sensor_height, kYStep, kHeightStep), roi.y, roi.height, "y", "height");
}

QOB::ROI adjust_roi(const QOB::ROI& roi, int sensor_width, int sensor_height) {
    // A ROI that passes comes back unchanged, including one with a zero extent, whatever its x and
    // y.
    if (roi_problem(roi, sensor_width, sensor_height).empty()) return roi;
    const Axis x(sensor_width, kXStep, kWidthStep);
    const Axis y(sensor_height, kYStep, kHeightStep);
    QOB::ROI out;
    // The extents are settled first, because the largest offset that fits depends on them. A
    // region reaching past the edge is therefore shifted inwards rather than made narrower.
    out.width = x.nearest_extent(roi.width);
    out.height = y.nearest_extent(roi.height);
    out.x = x.nearest_offset(roi.x, out.width);
    out.y = y.nearest_offset(roi.y, out.height);
    return out;
}

}  // namespace camera
}  // namespace qobemu
