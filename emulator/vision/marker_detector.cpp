#include "vision/marker_detector.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "vision/components.h"
#include "vision/conic.h"
#include "vision/grey_image.h"
#include "vision/marker_measure.h"
#include "vision/threshold.h"

namespace qobemu::vision {

namespace {

// Largest image searched: 16384 x 16384 pixels, whose grey copy alone takes 256 MiB.
constexpr long long kMaxPixels = 1LL << 28;
// Blobs smaller than this are noise or discs too small to read (about one of 3.5 px radius
// seen at 60 degrees).
constexpr double kMinDiscArea = 16;
// Discs seen more obliquely than about 78 degrees are not read.
constexpr double kMinAxisRatio = 0.2;
// Share of the ring's radius, as the blob predicts it, that must fit inside the image.
constexpr double kRingFitShare = 0.8;
// How far a blob's area may be from that of the ellipse of its moments.
constexpr double kMinFill = 0.8;
constexpr double kMaxFill = 1.2;
// The threshold compares each pixel with the mean of a window this share of the image's size
// (within limits), wide enough that a disc does not fill it, and a pixel must exceed it by this
// many times the noise.
constexpr int kWindowDivisor = 10;
constexpr int kMinHalfWindow = 8;
constexpr int kMaxHalfWindow = 256;
constexpr double kNoiseMargin = 3.0;
constexpr double kMinMargin = 2.0;

bool refuse(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// The disc a blob suggests, from its moments; false when the blob cannot be one.
bool disc_of_blob(const Blob& blob, int width, int height, double outer_ratio,
                  DiscCandidate* candidate) {
    if (blob.area < kMinDiscArea) return false;
    MomentEllipse moments;
    if (!moment_ellipse(blob, width, height, &moments)) return false;
    if (moments.minor < kMinAxisRatio * moments.major) return false;
    if (moments.fill < kMinFill || moments.fill > kMaxFill) return false;
    // The ring must fit in the image; the blob may be a little larger than the disc, as the
    // threshold lies nearer the board's black than the disc's white.
    const double reach = kRingFitShare * outer_ratio * moments.major;
    const Eigen::Vector2d mean = moments.centre;
    if (mean.x() - reach < 0 || mean.y() - reach < 0 || mean.x() + reach > width - 1 ||
        mean.y() + reach > height - 1) {
        return false;
    }
    candidate->centre = mean;
    candidate->axes = moments.axes;
    return true;
}

// Collects the markers whose discs are blobs of the given set, splitting blobs that are no
// marker's disc once more by a threshold of their own: where the image is blurred and the threshold
// near the board's black, a disc can merge with its ring's white sectors across the dark gap.
class MarkerCollector {
public:
    MarkerCollector(const GreyImage& image, const MarkerFamily& family, double noise,
                    bool two_level)
        : image_(image), family_(family), noise_(noise), two_level_(two_level) {}

    // Measures the blobs; a blob that is no marker's disc is split once when `split`. Blobs
    // of parent_area or more pixels, which the split left whole, were measured already.
    void collect(const std::vector<Blob>& blobs, bool split, double parent_area = 0) {
        for (const auto& blob : blobs) {
            if (parent_area > 0 && blob.area >= kWholeShare * parent_area) continue;
            DiscCandidate candidate;
            if (disc_of_blob(blob, image_.width(), image_.height(), family_.r2_to_r0, &candidate) &&
                measure(candidate)) {
                continue;
            }
            if (!split || blob.area < kMinSplitArea) continue;
            const Rect rect{std::max(blob.x_min - 1, 0), std::max(blob.y_min - 1, 0),
                            std::min(blob.x_max + 1, image_.width() - 1),
                            std::min(blob.y_max + 1, image_.height() - 1)};
            const double area = (rect.x1 - rect.x0 + 1.0) * (rect.y1 - rect.y0 + 1.0);
            if (area > kMaxSplitShare * image_.width() * image_.height()) continue;
            const BrightRuns parts = runs_above(image_, rect, split_threshold(image_, rect));
            if (!parts.overflow) collect(bright_components(parts), false, blob.area);
        }
    }

    std::vector<MarkerDetection> markers() const { return markers_; }

private:
    // A blob that may hold a disc and a ring's sectors.
    static constexpr double kMinSplitArea = 3 * kMinDiscArea;
    // A part of a split blob this large is the blob itself, barely changed.
    static constexpr double kWholeShare = 0.8;
    // Blobs whose boxes cover more than this share of the image are background, not markers.
    static constexpr double kMaxSplitShare = 0.25;

    // True when the candidate is a marker, found before or new. A disc is one blob, but
    // splitting a blob of its ring finds it again, and so might a blob of the ring itself.
    bool measure(const DiscCandidate& candidate) {
        if (found_near(candidate.centre, 0)) return true;
        MeasuredMarker marker;
        if (!measure_marker(image_, family_, candidate, noise_, two_level_, &marker)) return false;
        if (found_near(marker.centre, marker.disc_radius)) return true;
        markers_.push_back({marker.centre.x(), marker.centre.y(), marker.code});
        radii_.push_back(marker.disc_radius);
        return true;
    }

    // Whether a marker found already lies within its disc's radius, or radius, of the point.
    bool found_near(const Eigen::Vector2d& point, double radius) const {
        for (std::size_t i = 0; i < markers_.size(); ++i) {
            const double dx = markers_[i].x - point.x();
            const double dy = markers_[i].y - point.y();
            if (std::hypot(dx, dy) < std::max(radii_[i], radius)) return true;
        }
        return false;
    }

    const GreyImage& image_;
    const MarkerFamily& family_;
    const double noise_;
    const bool two_level_;
    std::vector<MarkerDetection> markers_;
    std::vector<double> radii_;
};

// Whether the image holds no more than two grey values, as a binary mask does.
bool two_level(const GreyImage& image) {
    int first = -1, second = -1;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            const int value = row[x];
            if (value == first || value == second) continue;
            if (first < 0) {
                first = value;
            } else if (second < 0) {
                second = value;
            } else {
                return false;
            }
        }
    }
    return true;
}

bool find_markers(const GreyImage& image, const MarkerFamily& family,
                  std::vector<MarkerDetection>* markers, std::string* why) {
    const double noise = estimate_noise(image);
    const int half_window = std::clamp(std::max(image.width(), image.height()) / kWindowDivisor,
                                       kMinHalfWindow, kMaxHalfWindow);
    const BrightRuns bright =
        bright_runs(image, half_window, std::max(kMinMargin, kNoiseMargin * noise));
    if (bright.overflow) return refuse(why, "image has too much fine detail to search");
    MarkerCollector collector(image, family, noise, two_level(image));
    collector.collect(bright_components(bright), true);
    *markers = collector.markers();
    std::sort(markers->begin(), markers->end(),
              [](const auto& a, const auto& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return true;
}

}  // namespace

bool detect_markers(const unsigned char* pixels, int width, int height, int channels,
                    std::size_t row_stride_bytes, const MarkerFamily& family,
                    std::vector<MarkerDetection>* markers, std::string* why) {
    if (markers == nullptr) return refuse(why, "no place for the markers");
    markers->clear();
    if (!check_family(family, why)) return false;
    if (pixels == nullptr) return refuse(why, "image has no pixels");
    if (width <= 0 || height <= 0) return refuse(why, "image width and height must be positive");
    if (channels != 1 && channels != 3) return refuse(why, "image must have 1 or 3 channels");
    if (row_stride_bytes / static_cast<std::size_t>(channels) < static_cast<std::size_t>(width))
        return refuse(why, "image row stride is shorter than a row of pixels");
    if (static_cast<long long>(width) * height > kMaxPixels)
        return refuse(why, "image is too large (more than 2^28 pixels)");
    try {
        const GreyImage image(pixels, width, height, channels, row_stride_bytes);
        return find_markers(image, family, markers, why);
    } catch (const std::bad_alloc&) {
        markers->clear();
        return refuse(why, "not enough memory");
    }
}

}  // namespace qobemu::vision
