#include "render/pattern_field.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "render/parallel.h"

namespace qobemu {
namespace camera {
namespace {

// Second differences that disagree by more than this many standard deviations of their noise
// are not noise.
constexpr double kDisagreementSigmas = 5.0;
// A sample's error per unit of its cell's disagreement, at most (a crease).
constexpr double kErrorPerDisagreement = 0.65;
// The median absolute value of a standard normal deviate.
constexpr double kNormalMedian = 0.6744897501960817;

// A sample's 16 pixels relative to its cell's first, row by row.
constexpr int kStencil = 16;

using Monomials = Eigen::Matrix<double, 6, 1>;
// The 16 pixels' columns to the coefficients of their least-squares quadratic.
using Fit = Eigen::Matrix<double, 6, kStencil>;

int offset_u(int k) { return k % 4 - 1; }
int offset_v(int k) { return k / 4 - 1; }

Monomials monomials(double a, double b) {
    Monomials m;
    m << 1.0, a, b, a * a, a * b, b * b;
    return m;
}

const Fit& quadratic_fit() {
    static const Fit fit = [] {
        Fit design;
        for (int k = 0; k < kStencil; ++k) design.col(k) = monomials(offset_u(k), offset_v(k));
        return Fit((design * design.transpose()).inverse() * design);
    }();
    return fit;
}

}  // namespace

ColumnField::ColumnField(const ColumnMap& columns, bool noise, double period)
    : map_(columns), width_(columns.width), height_(columns.height) {
    const std::size_t n = std::size_t(width_) * height_;
    noise_.resize(n);
    std::vector<float> across(n), down(n);
    for_rows(height_, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < width_; ++u) {
                const std::size_t i = std::size_t(v) * width_ + u;
                const double snr = map_.snr[i];
                noise_[i] = snr > 0.0 ? static_cast<float>(1.0 / (snr * snr)) : 0.0f;
                across[i] = second_difference(i, 1, u, width_);
                down[i] = second_difference(i, width_, v, height_);
            }
        }
    });
    const double spread = period / (2.0 * M_PI);  // a column's noise per 1 / SNR
    noise_scale_ = noise ? std::pow(spread * noise_factor(spread), 2) : 0.0;
    // Each line of four pixels serves four cells: its disagreement is found once, for the line
    // starting at each pixel, along rows where a cell may start in its column and down columns
    // where one may start in its row (cell_error's bounds).
    std::vector<double> along_rows(n), along_columns(n);
    for_rows(height_, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < width_; ++u) {
                const std::size_t i = std::size_t(v) * width_ + u;
                along_rows[i] =
                    u >= 1 && u + 2 < width_ ? disagreement(std::ptrdiff_t(i), 1, across) : 0.0;
                along_columns[i] = v >= 1 && v + 2 < height_
                                       ? disagreement(std::ptrdiff_t(i), width_, down)
                                       : 0.0;
            }
        }
    });
    error_.resize(n);
    for_rows(height_, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < width_; ++u) {
                error_[std::size_t(v) * width_ + u] = cell_error(u, v, along_rows, along_columns);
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
            const double x = map_.column[cell + offset_v(k) * width_ + offset_u(k)];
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

double ColumnField::error(double u, double v) const {
    std::ptrdiff_t cell;
    double a, b;
    return locate(u, v, &cell, &a, &b) ? error_[cell] : std::numeric_limits<double>::infinity();
}

double ColumnField::inverse_snr2(double u, double v) const {
    std::ptrdiff_t cell;
    double a, b;
    if (!locate(u, v, &cell, &a, &b)) return 0.0;
    const Eigen::Matrix<double, kStencil, 1> weights =
        quadratic_fit().transpose() * monomials(a, b);
    double sum = 0.0;
    for (int k = 0; k < kStencil; ++k) {
        sum += weights(k) * weights(k) * noise_[cell + offset_v(k) * width_ + offset_u(k)];
    }
    return sum;
}

bool ColumnField::locate(double u, double v, std::ptrdiff_t* cell, double* a, double* b) const {
    if (!(u >= 0.0 && v >= 0.0 && u < width_ - 1 && v < height_ - 1)) return false;
    const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
    *cell = std::ptrdiff_t(v0) * width_ + u0;
    *a = u - u0;
    *b = v - v0;
    return error_[*cell] < std::numeric_limits<float>::infinity();
}

// The second difference of the columns centred on pixel i along `step` (at `position` of `size`
// along it); NaN where it or a neighbour is not decoded.
float ColumnField::second_difference(std::ptrdiff_t i, std::ptrdiff_t step, int position,
                                     int size) const {
    if (position < 1 || position + 1 >= size) return std::numeric_limits<float>::quiet_NaN();
    const double* x = map_.column.data();
    return static_cast<float>(x[i - step] - 2.0 * x[i] + x[i + step]);
}

// The error bound of the cell whose first pixel is (u, v) (infinite unless its 16 pixels are
// decoded), from the disagreement along the stencil's four rows and four columns (disagreement
// of the lines that start at each pixel, along rows and down columns).
float ColumnField::cell_error(int u, int v, const std::vector<double>& along_rows,
                              const std::vector<double>& along_columns) const {
    constexpr float kNone = std::numeric_limits<float>::infinity();
    if (u < 1 || v < 1 || u + 2 >= width_ || v + 2 >= height_) return kNone;
    const std::ptrdiff_t w = width_, cell = std::ptrdiff_t(v) * w + u;
    double worst = 0.0;
    for (int k = -1; k <= 2; ++k) {
        const double row = along_rows[cell + k * w];
        const double column = along_columns[cell + k];
        if (!(row >= 0.0 && column >= 0.0)) return kNone;
        worst = std::max({worst, row, column});
    }
    return static_cast<float>(kErrorPerDisagreement * worst);
}

// Along the line of the stencil through pixel `at` (in the cell's first column or row) with
// `step`, the most that consecutive second differences centred on its pixels -1 to 2 disagree
// beyond their noise; NaN unless its pixels -1 to 2 are decoded. The differences centred on -1
// and 2 reach a pixel beyond the stencil, and count only where it is decoded.
double ColumnField::disagreement(std::ptrdiff_t at, std::ptrdiff_t step,
                                 const std::vector<float>& second) const {
    double d[4];
    for (int c = 0; c < 4; ++c) d[c] = second[at + (c - 1) * step];
    if (!(d[1] == d[1] && d[2] == d[2])) return std::numeric_limits<double>::quiet_NaN();
    double worst = 0.0;
    for (int c = 0; c < 3; ++c) {
        if (!(d[c] == d[c] && d[c + 1] == d[c + 1])) continue;
        const float* n = &noise_[at + (c - 2) * step];
        const double variance =
            noise_scale_ * (n[0] + 9.0 * n[step] + 9.0 * n[2 * step] + n[3 * step]);
        worst =
            std::max(worst, std::abs(d[c + 1] - d[c]) - kDisagreementSigmas * std::sqrt(variance));
    }
    return worst;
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
