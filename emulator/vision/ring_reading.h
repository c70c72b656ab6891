// Reading a marker's code ring from grey values sampled around it.
#pragma once

#include <cstdint>
#include <vector>

namespace qobemu::vision {

struct RingReading {
    // Bit i is the colour of the sector starting at start_angle + 2 pi i / N (white = 1).
    std::uint32_t bits = 0;
    double start_angle = 0;
    // The least distance of a sector's mean grey value from the threshold.
    double weakest_margin = 0;
    // The largest distance of a boundary from the grid of sectors, as a share of a sector.
    double worst_boundary = 0;
};

// profile[k] is the ring's grey value at angle 2 pi k / K (K = profile.size()), turning the way
// the sectors are numbered. The sector boundaries are found from where the profile crosses
// threshold, each sector's colour from the mean over its middle. False when the profile shows no
// boundaries, when they do not fall on a grid of N equal sectors (the mean resultant length of
// N times their angles is below min_agreement, 1 meaning perfect agreement), when there are
// more or fewer of them than the sectors' colours change, or when a sector's mean is within
// min_margin of the threshold.
bool read_ring(const std::vector<double>& profile, int N, double threshold, double min_agreement,
               double min_margin, RingReading* reading);

}  // namespace qobemu::vision
