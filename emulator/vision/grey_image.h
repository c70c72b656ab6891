// A grey copy of the caller's pixels, the one form the detector works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qobemu::vision {

class GreyImage {
public:
    // Copies width x height pixels of 1 (grey) or 3 (B, G, R) bytes from rows row_stride_bytes
    // apart; reads no byte past the last pixel of the last row. The caller checks the arguments.
    GreyImage(const unsigned char* pixels, int width, int height, int channels,
              std::size_t row_stride_bytes);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint8_t* row(int y) const { return &values_[static_cast<std::size_t>(y) * width_]; }

    // Bilinear value at (x, y), pixel centres at integer coordinates; false, leaving *value
    // alone, when the point lies outside the pixel centres' hull.
    bool sample(double x, double y, double* value) const {
        if (!(x >= 0.0 && y >= 0.0 && x <= width_ - 1 && y <= height_ - 1)) return false;
        int x0 = static_cast<int>(x);
        int y0 = static_cast<int>(y);
        if (x0 > width_ - 2) x0 = width_ > 1 ? width_ - 2 : 0;
        if (y0 > height_ - 2) y0 = height_ > 1 ? height_ - 2 : 0;
        const double fx = x - x0;
        const double fy = y - y0;
        const int x1 = width_ > 1 ? x0 + 1 : x0;
        const std::uint8_t* top = row(y0);
        const std::uint8_t* bottom = row(height_ > 1 ? y0 + 1 : y0);
        const double upper = top[x0] + fx * (top[x1] - top[x0]);
        const double lower = bottom[x0] + fx * (bottom[x1] - bottom[x0]);
        *value = upper + fy * (lower - upper);
        return true;
    }

    // The value at (x, y) of the image smoothed by the cubic B-spline (a bell about 0.6 pixels
    // wide): iso-lines of it follow edges without the bias that pixels, squares that meet an
    // edge at any angle, give a bilinear interpolation. False when its 4 x 4 support would leave
    // the image.
    bool smooth_sample(double x, double y, double* value) const {
        if (!(x >= 1.0 && y >= 1.0 && x < width_ - 2 && y < height_ - 2)) return false;
        const int x0 = static_cast<int>(x);
        const int y0 = static_cast<int>(y);
        double wx[4];
        double wy[4];
        spline_weights(x - x0, wx);
        spline_weights(y - y0, wy);
        double sum = 0;
        for (int j = 0; j < 4; ++j) {
            const std::uint8_t* r = row(y0 - 1 + j) + (x0 - 1);
            sum += wy[j] * (wx[0] * r[0] + wx[1] * r[1] + wx[2] * r[2] + wx[3] * r[3]);
        }
        *value = sum;
        return true;
    }

private:
    // Weights of the 4 pixels around a point at fraction t past the second one.
    static void spline_weights(double t, double* w) {
        const double s = 1 - t;
        w[0] = s * s * s / 6;
        w[1] = (3 * t * t * t - 6 * t * t + 4) / 6;
        w[2] = (3 * s * s * s - 6 * s * s + 4) / 6;
        w[3] = t * t * t / 6;
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> values_;
};

}  // namespace qobemu::vision
