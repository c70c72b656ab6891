/*
 * Tunes exposure, HDR sets, white balance and noise removal from rendered frames or a point map.
 * The exposure routines share one search loop: it turns a single effective exposure into a time
 * and a gain, renders and measures at that setting, and lets a goal say which way and how far to
 * move. Exposure and balance both force gamma to 1 first, because their multiplicative corrections
 * assume grey levels that scale with the light. No state survives a call, and the balance and
 * noise routines write their output arguments only after their last check has passed.
 */
#include "camera/tuning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/errors.h"
#include "core/number_text.h"
#include "render/roi_rules.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kTargetMean = 128.0;
// Accepts means from about 112.6 to 143.4, since 0.12 * 128 is 15.36.
constexpr double kMeanTolerance = 0.12;  // of the target
// Also sets the percentile that auto_hdr takes as the top level (1 - 0.005 = 0.995), so both tests
// there ignore the same share of highlights.
constexpr double kSaturatedAllowed = 0.005;
constexpr double kHighlightTarget = 230.0;
constexpr double kShadowTarget = 100.0;
constexpr double kLitFloor =
    4.0;  // grey level at the longest exposure below which a pixel is unlit
// Each step renders once, so this bounds the cost of a search even if noise keeps changing the
// goal's answer.
constexpr int kMaxSteps = 12;

// Effective exposure x <-> (time, gain).
struct ExposureScale {
    // Held by reference: a scale must not outlive the limits it was built from.
    const CameraLimits& limits;

    double x_min() const { return limits.exposure_ms.min; }
    // Longest time at full gain: 100 ms with 20 dB would give 100 * 10 = 1000.
    double x_max() const {
        return limits.exposure_ms.max * std::pow(10.0, limits.gain_db.max / 20);
    }

    // Clamps x to the device's range, then spends it on time before gain. With a longest time of
    // 100 ms, x = 150 becomes 100 ms and 200 * log10(1.5) = 35.2, rounded to 35 and divided by 10:
    // 3.5 dB. The final min stops the rounding from passing the largest gain.
    ExposureSetting setting(double x) const {
        x = std::min(std::max(x, x_min()), x_max());
        ExposureSetting s;
        if (x <= limits.exposure_ms.max) {
            s.time_ms = std::max(limits.exposure_ms.min, static_cast<int>(std::lround(x)));
            return s;
        }
        s.time_ms = limits.exposure_ms.max;
        const double gain = std::round(200.0 * std::log10(x / s.time_ms)) / 10.0;
        s.gain_db = static_cast<float>(std::min<double>(gain, limits.gain_db.max));
        return s;
    }
    static double x_of(const ExposureSetting& s) {
        return s.time_ms * std::pow(10.0, s.gain_db / 20.0);
    }
};

// What a measurement says about an exposure: too dark (-1), good (0) or too bright (+1), and by
// which factor the exposure should change.
struct Judgement {
    int side;
    double factor;
};
using Goal = std::function<Judgement(const Brightness&)>;

Brightness capture_at(const Render2D& render, Request2D request, const ExposureSetting& s,
                      const QOB::ROI& roi) {
    request.time_ms = s.time_ms;
    request.gain_db = s.gain_db;
    Frame frame;
    render(request, &frame);
    return measure(frame, roi);
}

// Searches the effective exposure that the goal calls good: multiplicative steps while the
// answer stays on one side, bisection (in log scale) once both sides are known. Without a good
// one, the brightest exposure found not too bright.
ExposureSetting search(const Render2D& render, const Request2D& request, const QOB::ROI& roi,
                       const CameraLimits& limits, double start, const Goal& goal) {
    const ExposureScale scale{limits};
    ExposureSetting s = scale.setting(start);
    double dark = 0.0;                                        // longest exposure found too dark
    double bright = std::numeric_limits<double>::infinity();  // shortest found too bright
    for (int step = 0; step < kMaxSteps; ++step) {
        // Taken from the rounded setting rather than the value asked for, so dark and bright
        // record exposures that were really rendered.
        const double x = ExposureScale::x_of(s);
        const Judgement j = goal(capture_at(render, request, s, roi));
        if (j.side == 0) return s;
        if (j.side < 0) dark = std::max(dark, x);
        if (j.side > 0) bright = std::min(bright, x);
        // At either end of the range no further step is possible, so the end itself is the answer.
        // The 0.1 % margin absorbs the rounding of the float gain.
        if (j.side < 0 && x >= scale.x_max() * 0.999) return s;
        if (j.side > 0 && x <= scale.x_min() * 1.001) return s;
        // Limits one step to a factor of 8 either way: a black image asks for 128 / 0.5 = 256 and
        // gets 8.
        double next = x * std::min(8.0, std::max(0.125, j.factor));
        // Once both sides are known, a step that would leave the bracket is replaced by its
        // geometric middle: dark 20 and bright 80 give 40. A bracket narrower than 3 % ends the
        // search, as does one that noise has turned inside out.
        if (dark > 0 && std::isfinite(bright)) {
            if (bright / dark < 1.03) break;
            if (next <= dark || next >= bright) next = std::sqrt(dark * bright);
        }
        const ExposureSetting n = scale.setting(next);
        // For example, 11 ms times 1.03 is 11.33, which rounds back to 11 ms and would only repeat
        // the same exposure.
        if (n.time_ms == s.time_ms && n.gain_db == s.gain_db) break;  // no finer step exists
        s = n;
    }
    // Falls back to the dark side because it is known not to be too bright. Only if no exposure
    // was too dark does the shortest too bright one serve.
    if (dark > 0) return scale.setting(dark);
    return scale.setting(std::isfinite(bright) ? bright : ExposureScale::x_of(s));
}

Request2D linear(Request2D request) {
    request.gamma = 1.0;  // measured in proportion to the light
    return request;
}

}  // namespace

double Brightness::mean() const {
    if (grey.empty()) return 0.0;
    double sum = 0.0;
    for (float g : grey) sum += g;
    return sum / grey.size();
}

double Brightness::saturated_fraction() const {
    if (peak.empty()) return 0.0;
    const auto n =
        std::count_if(peak.begin(), peak.end(), [](unsigned char p) { return p >= 250; });
    return double(n) / peak.size();
}

// Takes a copy because nth_element reorders its input. The index is p * size rounded down and
// capped at the last element: 0.5 of five values picks the third smallest, and 1.0 picks the
// largest.
double Brightness::percentile(std::vector<float> values, double p) {
    if (values.empty()) return 0.0;
    const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

// An image shorter than its stated size gives an empty result. grey and peak grow together in row
// order, so an index names the same pixel in both, and also across images of one size and ROI,
// which auto_hdr relies on.
Brightness measure(const Frame& frame, const QOB::ROI& roi) {
    Brightness b;
    const std::size_t n = std::size_t(frame.width) * frame.height;
    if (frame.image.size() < 3 * n) return b;
    for (int v = 0; v < frame.height; ++v) {
        for (int u = 0; u < frame.width; ++u) {
            if (!roi_contains(roi, u, v)) continue;
            const unsigned char* px = &frame.image[3 * (std::size_t(v) * frame.width + u)];
            b.grey.push_back((px[0] + px[1] + px[2]) / 3.0f);
            b.peak.push_back(std::max(px[0], std::max(px[1], px[2])));
        }
    }
    return b;
}

ExposureSetting auto_exposure(const Render2D& render, Request2D request, const QOB::ROI& roi,
                              const CameraLimits& limits) {
    request = linear(request);
    const double start = ExposureScale::x_of({int(request.time_ms), float(request.gain_db)});
    return search(render, request, roi, limits, start, [](const Brightness& b) {
        // Tested before the mean, so a dark ROI with too many clipped pixels still counts as too
        // bright. Clipped levels do not show how far over they are, hence a fixed factor.
        if (b.saturated_fraction() > kSaturatedAllowed) return Judgement{+1, 0.6};
        const double m = b.mean();
        if (std::abs(m - kTargetMean) <= kMeanTolerance * kTargetMean) return Judgement{0, 1.0};
        // A mean of 64 asks for twice the exposure; the floor of 0.5 avoids dividing by zero on a
        // black ROI.
        return Judgement{m < kTargetMean ? -1 : +1, kTargetMean / std::max(m, 0.5)};
    });
}

std::vector<ExposureSetting> auto_hdr(const Render2D& render, Request2D request,
                                      const QOB::ROI& roi, const CameraLimits& limits) {
    request = linear(request);
    const ExposureScale scale{limits};
    // Starts from the requested time alone; the requested gain plays no part.
    const ExposureSetting shortest =
        search(render, request, roi, limits, request.time_ms, [](const Brightness& b) {
            const double top = Brightness::percentile(
                std::vector<float>(b.peak.begin(), b.peak.end()), 1.0 - kSaturatedAllowed);
            if (b.saturated_fraction() > kSaturatedAllowed) return Judgement{+1, 0.6};
            // Accepts top levels from 212 to 248, just under the 250 at which a channel counts as
            // saturated.
            if (std::abs(top - kHighlightTarget) <= 0.08 * kHighlightTarget) {
                return Judgement{0, 1.0};
            }
            return Judgement{top < kHighlightTarget ? -1 : +1,
                             kHighlightTarget / std::max(top, 0.5)};
        });

    // Which pixels show at all: those above the floor at the longest exposure.
    const Brightness brightest = capture_at(render, request, scale.setting(scale.x_max()), roi);
    std::vector<bool> lit(brightest.grey.size());
    for (std::size_t i = 0; i < lit.size(); ++i) lit[i] = brightest.grey[i] >= kLitFloor;
    ExposureSetting longest = shortest;
    // With no lit pixel, longest stays equal to shortest and a single exposure is returned.
    if (std::find(lit.begin(), lit.end(), true) != lit.end()) {
        // Judges only the lit pixels and does not look at saturation: highlights may clip here
        // because the shortest exposure holds them.
        longest = search(
            render, request, roi, limits, ExposureScale::x_of(shortest), [&](const Brightness& b) {
                std::vector<float> shown;
                for (std::size_t i = 0; i < b.grey.size() && i < lit.size(); ++i)
                    if (lit[i]) shown.push_back(b.grey[i]);
                const double low = Brightness::percentile(shown, 0.10);
                if (std::abs(low - kShadowTarget) <= 0.15 * kShadowTarget) {
                    return Judgement{0, 1.0};
                }
                return Judgement{low < kShadowTarget ? -1 : +1, kShadowTarget / std::max(low, 0.5)};
            });
    }
    const double xs = ExposureScale::x_of(shortest);
    // The max keeps xl / xs at 1 or more, and the list in ascending order. From xs = 5, xl = 40
    // (ratio 8) gives two exposures; xl = 80 (ratio 16) adds the geometric middle, 20.
    const double xl = std::max(xs, ExposureScale::x_of(longest));
    if (xl / xs <= 1.5) return {shortest};
    if (xl / xs <= 10.0) return {shortest, scale.setting(xl)};
    return {shortest, scale.setting(std::sqrt(xs * xl)), scale.setting(xl)};
}

Verdict balance_to_grey(const Render2D& render, Request2D request, const QOB::ROI& roi, int frames,
                        const Range<float>& ratios, double balance[3]) {
    request = linear(request);
    double r[3] = {balance[0], balance[1], balance[2]};  // red, green, blue
    // Corrects and measures again, at most six times, because clipping and rounding in the image
    // can make one correction inexact.
    for (int round = 0; round < 6; ++round) {
        for (int c = 0; c < 3; ++c) request.balance[c] = r[c];
        double sum[3] = {0, 0, 0};  // blue, green, red, as the image stores them
        std::size_t used = 0;
        for (int f = 0; f < frames; ++f) {
            Frame frame;
            render(request, &frame);
            const std::size_t n = std::size_t(frame.width) * frame.height;
            if (frame.image.size() < 3 * n) continue;
            for (int v = 0; v < frame.height; ++v) {
                for (int u = 0; u < frame.width; ++u) {
                    if (!roi_contains(roi, u, v)) continue;
                    const unsigned char* px = &frame.image[3 * (std::size_t(v) * frame.width + u)];
                    const unsigned char lo = std::min(px[0], std::min(px[1], px[2]));
                    const unsigned char hi = std::max(px[0], std::max(px[1], px[2]));
                    // Such pixels would skew the channel ratios. The lower bound also keeps every
                    // sum above zero once used is not 0, so the divisions below are defined.
                    if (lo < 8 || hi > 247) continue;  // no colour to read, or clipped
                    for (int c = 0; c < 3; ++c) sum[c] += px[c];
                    ++used;
                }
            }
        }
        if (used == 0) {
            return Refusal{kInvalidState,
                           "the region of interest has no pixel that is neither dark nor "
                           "saturated"};
        }
        const double blue = sum[0], green = sum[1], red = sum[2];
        if (std::abs(red / green - 1) < 0.005 && std::abs(blue / green - 1) < 0.005) break;
        // Red at half of green doubles the red ratio. Green is the reference and is never changed.
        r[0] *= green / red;
        r[2] *= green / blue;
    }
    const char* names[3] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
        // Written as a negated test so that NaN is refused too. Green is checked as well, so a
        // given green ratio outside the range is also refused.
        if (!(r[c] >= ratios.min && r[c] <= ratios.max)) {
            return Refusal{kOutOfRange, std::string("grey needs a ") + names[c] + " ratio of " +
                                            number_text(r[c], 3) + ", outside " +
                                            number_text(ratios.min) + " to " +
                                            number_text(ratios.max)};
        }
    }
    for (int c = 0; c < 3; ++c) balance[c] = r[c];
    return Verdict();
}

Verdict noise_removal_from(const double* points, int width, int height, double* distance,
                           int* point_number) {
    auto at = [&](int u, int v) { return points + 3 * (std::size_t(v) * width + u); };
    // Invalid points are marked by NaN in x or z.
    auto valid = [](const double* p) { return !std::isnan(p[0]) && !std::isnan(p[2]); };
    auto gap = [](const double* a, const double* b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                         (a[2] - b[2]) * (a[2] - b[2]));
    };
    std::vector<float> gaps;
    for (int v = 0; v < height; v += 2) {
        for (int u = 0; u + 1 < width; u += 2) {
            if (valid(at(u, v)) && valid(at(u + 1, v))) gaps.push_back(gap(at(u, v), at(u + 1, v)));
        }
    }
    if (gaps.size() < 16) {
        return Refusal{kInvalidState, "the point map holds too few valid points to measure"};
    }
    // The median keeps the few large gaps across depth edges from stretching the distance: a
    // spacing of 0.5 gives d = 1.5.
    const double spacing = Brightness::percentile(gaps, 0.5);
    const double d = 3.0 * spacing;
    // Neighbours within d of a sample of points, looked for in a window that holds them all on
    // an even grid.
    const int reach = 4;
    std::vector<float> counts;
    // Starting and stopping reach pixels from the border keeps the window inside the map. A map
    // under 9 pixels wide or high yields no counts and is refused below.
    for (int v = reach; v < height - reach; v += 7) {
        for (int u = reach; u < width - reach; u += 7) {
            const double* p = at(u, v);
            if (!valid(p)) continue;
            int count = 0;
            for (int dv = -reach; dv <= reach; ++dv)
                for (int du = -reach; du <= reach; ++du) {
                    const double* q = at(u + du, v + dv);
                    if ((du || dv) && valid(q) && gap(p, q) <= d) ++count;
                }
            counts.push_back(float(count));
        }
    }
    // The number of neighbours required is half the 10th percentile of these counts, rounded down
    // but at least 1: 25 gives 12.
    if (counts.size() < 4) {
        return Refusal{kInvalidState, "the point map holds too few valid points to measure"};
    }
    *distance = std::round(d * 1000.0) / 1000.0;
    *point_number = std::max(1, static_cast<int>(Brightness::percentile(counts, 0.10) / 2));
    return Verdict();
}

}  // namespace camera
}  // namespace qobemu
