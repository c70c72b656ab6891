// Summed-area tables of a user's projector images: the light of any axis-aligned box of the
// image, in constant time whatever its size. A glossy reflection's spot can span a hundred
// projector pixels (pattern_glossy.h), where a per-pixel Gaussian sum would cost its area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qobemu {
namespace camera {

class ImageSums {
public:
    // count 8-bit images of width x height, one after the other (read only while constructing).
    ImageSums(const std::uint8_t* images, std::size_t count, int width, int height);

    // The mean of image k over the box [x0, x1] x [y0, y1] (pixel j spanning [j - 0.5, j + 0.5),
    // value / 255), the image being black outside its borders; x0 < x1, y0 < y1.
    double box_mean(std::size_t k, double x0, double x1, double y0, double y1) const;

private:
    // The integral of image k over [-0.5, x) x [-0.5, y), exact for the pixels' squares.
    double integral(std::size_t k, double x, double y) const;
    std::uint32_t at(std::size_t k, int column, int row) const {
        return sums_[k * plane_ + std::size_t(row) * (width_ + 1) + std::size_t(column)];
    }

    int width_, height_;
    std::size_t plane_;
    std::vector<std::uint32_t> sums_;  // per image, (height + 1) x (width + 1), a zero row and column first
};

}  // namespace camera
}  // namespace qobemu
