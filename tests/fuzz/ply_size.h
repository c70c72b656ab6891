// The grid a PLY file's header describes, as the point-map fuzz target and the corpus replay
// (tests/fuzz/replay.py) ask for it: "obj_info width W" and "obj_info height H" when both are
// there, else one row of "element vertex N" points, else 1 x 1.
#pragma once

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>

#include "QOB/QOB.h"

namespace fuzz {

inline int clamped_extent(const std::string& word) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return -1;
    if (word.size() > 10) return INT_MAX;
    const long long value = std::strtoll(word.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : int(value);
}

inline QOB::Size grid_of_ply(const std::string& file) {
    const std::size_t end = file.find("end_header");
    std::istringstream header(file.substr(0, end == std::string::npos ? file.size() : end));
    int width = -1, height = -1, vertices = -1;
    std::string line;
    while (std::getline(header, line)) {
        std::istringstream words(line);
        std::string first, second, third;
        words >> first >> second >> third;
        if (first == "obj_info" && second == "width") width = clamped_extent(third);
        if (first == "obj_info" && second == "height") height = clamped_extent(third);
        if (first == "element" && second == "vertex" && vertices < 0) {
            vertices = clamped_extent(third);
        }
    }
    if (width >= 0 && height >= 0) return QOB::Size(width, height);
    if (vertices >= 0) return QOB::Size(vertices, 1);
    return QOB::Size(1, 1);
}

}  // namespace fuzz
