/*
 * Builds one table of running sums per image, then answers box queries by reading only table
 * corners. The constructor fills the tables once and the queries only read them. A box mean
 * combines four integrals, and each integral interpolates between four neighbouring corners.
 */
#include "render/image_sums.h"

#include <algorithm>
#include <cmath>

namespace qobemu {
namespace camera {

ImageSums::ImageSums(const std::uint8_t* images, std::size_t count, int width, int height)
    : width_(width), height_(height), plane_(std::size_t(width + 1) * (height + 1)) {
    // At most 255 x 16384^2 < 2^32 per image: exact in 32 bits.
    sums_.assign(count * plane_, 0u);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* image = images + k * std::size_t(width) * height;
        std::uint32_t* sum = sums_.data() + k * plane_;
        for (int i = 0; i < height; ++i) {
            std::uint32_t row = 0;
            // Writing starts at row 1 and column 1, so the zeros from assign remain in row 0 and
            // column 0, and the line above exists for the first image row too.
            std::uint32_t* line = sum + std::size_t(i + 1) * (width + 1);
            const std::uint32_t* above = line - (width + 1);
            for (int j = 0; j < width; ++j) {
                row += image[std::size_t(i) * width + j];
                line[j + 1] = above[j + 1] + row;
            }
        }
    }
}

double ImageSums::integral(std::size_t k, double x, double y) const {
    // Corner c of the table lies at c - 0.5; between corners the integral is bilinear.
    const double u = std::clamp(x + 0.5, 0.0, double(width_));
    // Clamping makes everything beyond the border add nothing.
    const double v = std::clamp(y + 0.5, 0.0, double(height_));
    // At the far edge u equals the width; the cap then gives a = 1 on the last column, so j + 1
    // stays inside the table.
    const int j = std::min(static_cast<int>(u), width_ - 1);
    const int i = std::min(static_cast<int>(v), height_ - 1);
    const double a = u - j, b = v - i;
    return (1 - a) * (1 - b) * at(k, j, i) + a * (1 - b) * at(k, j + 1, i) +
           (1 - a) * b * at(k, j, i + 1) + a * b * at(k, j + 1, i + 1);
}

double ImageSums::box_mean(std::size_t k, double x0, double x1, double y0, double y1) const {
    const double light = integral(k, x1, y1) - integral(k, x0, y1) - integral(k, x1, y0) +
                         integral(k, x0, y0);
    // The area is that of the whole box, including any part outside the image: on an all-255
    // image, a box half outside yields 0.5.
    return light / ((x1 - x0) * (y1 - y0) * 255.0);
}

}  // namespace camera
}  // namespace qobemu
