// The marker detector and the code helpers behind a plain C interface, linked with the vision
// room and loaded with ctypes by tests/emulator/test_marker_detector.py.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "markers/marker_code.h"
#include "vision/marker_detector.h"

using namespace qobemu::vision;

extern "C" {

// Detects markers; writes up to capacity of them (x, y pairs into xy, codes into codes) and
// returns how many were found, or -1 with the reason in why.
int probe_detect(const unsigned char* pixels, int width, int height, int channels,
                 std::size_t stride, int n, double r1, double r2, double* xy, int* codes,
                 int capacity, char* why, int why_size) {
    std::vector<MarkerDetection> found;
    std::string reason;
    if (!detect_markers(pixels, width, height, channels, stride, MarkerFamily{n, r1, r2}, &found,
                        &reason)) {
        if (why_size > 0) {
            std::strncpy(why, reason.c_str(), why_size - 1);
            why[why_size - 1] = '\0';
        }
        return -1;
    }
    const int count = static_cast<int>(found.size());
    for (int i = 0; i < std::min(count, capacity); ++i) {
        xy[2 * i] = found[i].x;
        xy[2 * i + 1] = found[i].y;
        codes[i] = found[i].code;
    }
    return count;
}

int probe_valid_codes(int n, int* codes, int capacity) {
    const auto all = valid_codes(n);
    const int count = static_cast<int>(all.size());
    std::copy_n(all.begin(), std::min(count, capacity), codes);
    return count;
}

int probe_is_valid_code(int n, long long code) { return is_valid_code(n, code) ? 1 : 0; }

unsigned probe_least_rotation(unsigned bits, int n) { return least_rotation(bits, n); }

int probe_bits_of(int code, int n, unsigned char* sectors) {
    const auto bits = bits_of(code, n);
    for (std::size_t i = 0; i < bits.size(); ++i) sectors[i] = bits[i] ? 1 : 0;
    return static_cast<int>(bits.size());
}

}  // extern "C"
