// The geometry of a family of coded circle markers: N code sectors, and the radii of the gap's
// outer edge (r1) and of the code ring's outer edge (r2) relative to the white disc's radius r0.
#pragma once

#include <string>

namespace qobemu::vision {

struct MarkerFamily {
    int N = 12;
    double r1_to_r0 = 2.0;
    double r2_to_r0 = 3.0;
};

// True when markers of this family can be detected; otherwise false, with the reason in *why
// (when why is not null), phrased to follow "<operation>: ".
bool check_family(const MarkerFamily& family, std::string* why);

}  // namespace qobemu::vision
