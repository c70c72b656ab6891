/*
 * Turns a closed circle of grey samples into one bit per sector without knowing where the sectors
 * begin. Threshold crossings give the phase of the sector grid, and the mean over each sector's
 * core then gives its colour. The crossings are finally checked against the colours, and the
 * output is written only when every test has passed.
 */
#include "vision/ring_reading.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "geometry/constants.h"

namespace qobemu::vision {

namespace {

using geometry::kTwoPi;

// The part of each sector, about its middle, whose mean gives its colour.
constexpr double kSectorCore = 0.6;

}  // namespace

bool read_ring(const std::vector<double>& profile, int N, double threshold, double min_agreement,
               double min_margin, RingReading* reading) {
    const int samples = static_cast<int>(profile.size());
    // The bits go into a 32-bit word, which caps N.
    if (N <= 0 || N > 32 || samples < 2 * N) return false;

    // Every boundary between sectors lies at start + 2 pi i / N, so N times its angle is the
    // same for all of them: average those as unit vectors.
    std::complex<double> sum = 0;
    std::vector<double> boundaries;
    for (int k = 0; k < samples; ++k) {
        const double here = profile[k] - threshold;
        const double next = profile[(k + 1) % samples] - threshold;
        if ((here > 0) == (next > 0)) continue;
        // Linear interpolation between samples: here = 10 and next = -30 put the crossing at k +
        // 0.25. The signs differ, so the divisor is never zero.
        const double angle = kTwoPi * (k + here / (here - next)) / samples;
        sum += std::polar(1.0, N * angle);
        boundaries.push_back(angle);
    }
    if (boundaries.empty() || std::abs(sum) < min_agreement * boundaries.size()) return false;
    // The phase is known only up to whole sectors, so start lies within half a sector of zero and
    // sector 0 is an arbitrary one.
    const double start = std::arg(sum) / N;
    double worst = 0;
    for (const double angle : boundaries) {
        worst = std::max(worst, std::abs(std::remainder(N * (angle - start), kTwoPi)) / kTwoPi);
    }

    std::uint32_t bits = 0;
    double weakest = std::numeric_limits<double>::infinity();
    const double sector = kTwoPi / N;
    for (int i = 0; i < N; ++i) {
        const double middle = start + (i + 0.5) * sector;
        const double from = middle - kSectorCore * sector / 2;
        const double to = middle + kSectorCore * sector / 2;
        // With 64 samples, N = 8 and start = 0, sector 0 has its core from 1.6 to 6.4, so samples
        // 2 to 6 are averaged.
        const int k_from = static_cast<int>(std::ceil(from / kTwoPi * samples));
        const int k_to = static_cast<int>(std::floor(to / kTwoPi * samples));
        double total = 0;
        int count = 0;
        for (int k = k_from; k <= k_to; ++k) {
            // start may be negative or push the last core past the end, so the index wraps both
            // ways.
            total += profile[((k % samples) + samples) % samples];
            ++count;
        }
        if (count == 0) return false;
        const double margin = total / count - threshold;
        if (margin > 0) bits |= 1u << i;
        weakest = std::min(weakest, std::abs(margin));
    }
    if (weakest < min_margin) return false;
    int changes = 0;
    for (int i = 0; i < N; ++i) changes += ((bits >> i) & 1u) != ((bits >> ((i + 1) % N)) & 1u);
    // A stray pair of crossings inside one sector adds boundaries but no colour change, and is
    // refused here.
    if (changes != static_cast<int>(boundaries.size())) return false;
    reading->bits = bits;
    reading->worst_boundary = worst;
    reading->start_angle = start;
    reading->weakest_margin = weakest;
    return true;
}

}  // namespace qobemu::vision
