#include "render/pattern_field.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <Eigen/Dense>

#include "render/parallel.h"

namespace qobemu {
namespace camera {
namespace {

// A second difference of the columns beyond this many of its standard deviations is a step.
constexpr double kContinuitySigmas = 5.0;
// Lenses and perspective bend the columns: on a plane a second difference reaches some 5e-4 of
// the columns' change per pixel. Beyond this share it is a crease or a step.
constexpr double kBend = 2e-3;
// The median absolute value of a standard normal deviate.
constexpr double kNormalMedian = 0.6744897501960817;

// A sample's 16 pixels relative to its cell's first, row by row.
constexpr int kStencil = 16;

// Flags of a pixel whose columns change evenly through it.
constexpr std::uint8_t kAlongRow = 1;
constexpr std::uint8_t kAlongColumn = 2;

using Monomials = Eigen::Matrix<double, 6, 1>;
// The 16 pixels' columns to the coefficients of their least-squares quadratic.
using Fit = Eigen::Matrix<double, 6, kStencil>;

int across(int k) { return k % 4 - 1; }
int down(int k) { return k / 4 - 1; }

Monomials monomials(double a, double b) {
    Monomials m;
    m << 1.0, a, b, a * a, a * b, b * b;
    return m;
}

const Fit& quadratic_fit() {
    static const Fit fit = [] {
        Fit design;
        for (int k = 0; k < kStencil; ++k) design.col(k) = monomials(across(k), down(k));
        return Fit((design * design.transpose()).inverse() * design);
    }();
    return fit;
}

}  // namespace

ColumnField::ColumnField(const ColumnMap& columns, bool noise, double period)
    : map_(columns), width_(columns.width), height_(columns.height) {
    const std::size_t n = std::size_t(width_) * height_;
    noise_.resize(n);
    for_rows(height_, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * width_; i < std::size_t(end) * width_; ++i) {
            const double snr = map_.snr[i];
            noise_[i] = snr > 0.0 ? static_cast<float>(1.0 / (snr * snr)) : 0.0f;
        }
    });
    const double spread = period / (2.0 * M_PI);  // a column's noise per 1 / SNR
    noise_scale_ = noise ? std::pow(spread * noise_factor(spread), 2) : 0.0;
    std::vector<std::uint8_t> even(n);
    for_rows(height_, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < width_; ++u) even[std::size_t(v) * width_ + u] = evenness(u, v);
        }
    });
    serving_.assign(n, 0);
    for_rows(height_, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < width_; ++u) {
                serving_[std::size_t(v) * width_ + u] = serves(u, v, even);
            }
        }
    });
}

bool ColumnField::column(double u, double v, Patch* patch, double* value,
                         Eigen::Vector2d* gradient) const {
    std::ptrdiff_t cell;
    double a, b;
    if (!locate(u, v, &cell, &a, &b)) return false;
    if (patch->cell != cell) {
        // Relative to the cell's first column, which keeps the rounding of large columns out.
        const double base = map_.column[cell];
        Monomials c = Monomials::Zero();
        for (int k = 0; k < kStencil; ++k) {
            const double x = map_.column[cell + down(k) * width_ + across(k)];
            c += quadratic_fit().col(k) * (x - base);
        }
        c(0) += base;
        patch->cell = cell;
        for (int k = 0; k < 6; ++k) patch->c[k] = c(k);
    }
    const double* c = patch->c;
    *value = c[0] + a * (c[1] + a * c[3] + b * c[4]) + b * (c[2] + b * c[5]);
    *gradient = Eigen::Vector2d(c[1] + 2.0 * a * c[3] + b * c[4], c[2] + a * c[4] + 2.0 * b * c[5]);
    return true;
}

double ColumnField::inverse_snr2(double u, double v) const {
    std::ptrdiff_t cell;
    double a, b;
    if (!locate(u, v, &cell, &a, &b)) return 0.0;
    const Eigen::Matrix<double, kStencil, 1> weights =
        quadratic_fit().transpose() * monomials(a, b);
    double sum = 0.0;
    for (int k = 0; k < kStencil; ++k) {
        sum += weights(k) * weights(k) * noise_[cell + down(k) * width_ + across(k)];
    }
    return sum;
}

bool ColumnField::locate(double u, double v, std::ptrdiff_t* cell, double* a, double* b) const {
    if (!(u >= 0.0 && v >= 0.0 && u < width_ - 1 && v < height_ - 1)) return false;
    const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
    *cell = std::ptrdiff_t(v0) * width_ + u0;
    *a = u - u0;
    *b = v - v0;
    return serving_[*cell] != 0;
}

// The 16 pixels must change evenly along the cell's four rows and four columns: every second
// difference centred on a pixel of the two middle ones (which also makes all 16 decoded).
bool ColumnField::serves(int u, int v, const std::vector<std::uint8_t>& even) const {
    if (u < 1 || v < 1 || u + 2 >= width_ || v + 2 >= height_) return false;
    const std::ptrdiff_t w = width_, cell = std::ptrdiff_t(v) * w + u;
    for (int k = -1; k <= 2; ++k) {
        for (int middle = 0; middle <= 1; ++middle) {
            if (!(even[cell + k * w + middle] & kAlongRow)) return false;
            if (!(even[cell + middle * w + k] & kAlongColumn)) return false;
        }
    }
    return true;
}

// kAlongRow when pixel (u, v) and its neighbours along the row are decoded and their second
// difference is within what noise and bending allow; kAlongColumn the same along the column.
std::uint8_t ColumnField::evenness(int u, int v) const {
    const std::ptrdiff_t w = width_, i = std::ptrdiff_t(v) * w + u;
    if (!decoded(i)) return 0;
    const double row = rate(i, 1, u, width_), column = rate(i, w, v, height_);
    const double bend = kBend * (std::abs(row) + std::abs(column));
    std::uint8_t out = 0;
    if (even_along(i, 1, u, width_, bend)) out |= kAlongRow;
    if (even_along(i, w, v, height_, bend)) out |= kAlongColumn;
    return out;
}

// Whether pixel i's neighbours `step` away on both sides (at `position` of `size`) are decoded
// and the second difference through the three is within noise and `bend`.
bool ColumnField::even_along(std::ptrdiff_t i, std::ptrdiff_t step, int position, int size,
                             double bend) const {
    if (position < 1 || position + 1 >= size || !decoded(i - step) || !decoded(i + step)) {
        return false;
    }
    const double* x = map_.column.data();
    const double second = x[i - step] - 2.0 * x[i] + x[i + step];
    const double variance = noise_scale_ * (noise_[i - step] + 4.0 * noise_[i] + noise_[i + step]);
    return std::abs(second) <= kContinuitySigmas * std::sqrt(variance) + bend;
}

// How fast the columns change at pixel i along `step` (per pixel), from whichever neighbours
// are decoded; 0 with none.
double ColumnField::rate(std::ptrdiff_t i, std::ptrdiff_t step, int position, int size) const {
    const double* x = map_.column.data();
    const bool before = position >= 1 && decoded(i - step);
    const bool after = position + 1 < size && decoded(i + step);
    if (before && after) return (x[i + step] - x[i - step]) / 2.0;
    if (before) return x[i] - x[i - step];
    if (after) return x[i + step] - x[i];
    return 0.0;
}

// How much noisier the columns are than their SNR says (at least 1): the median second
// difference along rows against its expected spread. A decoder whose SNR understates its noise
// (a swept line) would otherwise see steps everywhere.
double ColumnField::noise_factor(double spread) const {
    std::vector<double> ratios;
    const double* x = map_.column.data();
    for (int v = 0; v < height_; v += 4) {
        for (int u = 1; u + 1 < width_; ++u) {
            const std::ptrdiff_t i = std::ptrdiff_t(v) * width_ + u;
            if (!decoded(i - 1) || !decoded(i) || !decoded(i + 1)) continue;
            const double expected =
                spread * std::sqrt(noise_[i - 1] + 4.0 * noise_[i] + noise_[i + 1]);
            ratios.push_back(std::abs(x[i - 1] - 2.0 * x[i] + x[i + 1]) / expected);
        }
    }
    if (ratios.empty()) return 1.0;
    const auto middle = ratios.begin() + ratios.size() / 2;
    std::nth_element(ratios.begin(), middle, ratios.end());
    return std::max(1.0, *middle / kNormalMedian);
}

}  // namespace camera
}  // namespace qobemu
