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

// The pixels a sample may read, relative to its cell's first: the cell, then those beside it in
// the order of the flags' bits.
constexpr int kStencil = 12;
constexpr int kOffsets[kStencil][2] = {{0, 0},  {1, 0}, {0, 1},  {1, 1}, {-1, 0}, {2, 0},
                                       {-1, 1}, {2, 1}, {0, -1}, {0, 2}, {1, -1}, {1, 2}};

using Monomials = Eigen::Matrix<double, 6, 1>;
// Per flags value: the stencil's columns to the coefficients of their least-squares quadratic
// (the columns of pixels not read are 0).
using Fit = Eigen::Matrix<double, 6, kStencil>;

Monomials monomials(double a, double b) {
    Monomials m;
    m << 1.0, a, b, a * a, a * b, b * b;
    return m;
}

bool reads(int flags, int k) { return k < 4 || ((flags >> (k - 4)) & 1); }

const std::array<Fit, 256>& quadratic_fits() {
    static const std::array<Fit, 256> table = [] {
        std::array<Fit, 256> out;
        for (int flags = 0; flags < 256; ++flags) {
            Fit design = Fit::Zero();
            for (int k = 0; k < kStencil; ++k) {
                if (reads(flags, k)) design.col(k) = monomials(kOffsets[k][0], kOffsets[k][1]);
            }
            // A cell serves only with a pixel beside it on each of its lines, which determines
            // the quadratic; the other flag values are never looked up.
            const Eigen::FullPivLU<Eigen::Matrix<double, 6, 6>> gram(design * design.transpose());
            out[flags] = gram.isInvertible() ? Fit(gram.inverse() * design) : Fit::Zero();
        }
        return out;
    }();
    return table;
}

}  // namespace

ColumnField::ColumnField(const ColumnMap& columns, bool noise, double period)
    : map_(columns), width_(columns.width), height_(columns.height) {
    cells_.assign(std::size_t(width_) * height_, 0);
    if (width_ < 2 || height_ < 2) return;
    const double spread = period / (2.0 * M_PI);  // a column's noise per 1 / SNR
    noise_scale_ = noise ? std::pow(spread * noise_factor(spread), 2) : 0.0;
    for_rows(height_ - 1, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u + 1 < width_; ++u) {
                cells_[std::size_t(v) * width_ + u] = serves(u, v);
            }
        }
    });
}

bool ColumnField::column(double u, double v, Patch* patch, double* out) const {
    std::ptrdiff_t cell;
    double a, b;
    if (!locate(u, v, &cell, &a, &b)) return false;
    if (patch->cell != cell) {
        const Flags flags = cells_[cell];
        const Fit& fit = quadratic_fits()[flags];
        // Relative to the cell's first column, which keeps the rounding of large columns out.
        const double base = map_.column[cell];
        Monomials c = Monomials::Zero();
        for (int k = 1; k < kStencil; ++k) {
            if (!reads(flags, k)) continue;
            const double x = map_.column[cell + kOffsets[k][1] * width_ + kOffsets[k][0]];
            c += fit.col(k) * (x - base);
        }
        c(0) += base;
        patch->cell = cell;
        for (int k = 0; k < 6; ++k) patch->c[k] = c(k);
    }
    const double* c = patch->c;
    *out = c[0] + a * (c[1] + a * c[3] + b * c[4]) + b * (c[2] + b * c[5]);
    return true;
}

double ColumnField::inverse_snr2(double u, double v) const {
    std::ptrdiff_t cell;
    double a, b;
    if (!locate(u, v, &cell, &a, &b)) return 0.0;
    const Flags flags = cells_[cell];
    const Eigen::Matrix<double, kStencil, 1> weights = quadratic_fits()[flags].transpose() * monomials(a, b);
    double sum = 0.0;
    for (int k = 0; k < kStencil; ++k) {
        if (!reads(flags, k)) continue;
        sum +=
            weights(k) * weights(k) * inverse_snr2(cell + kOffsets[k][1] * width_ + kOffsets[k][0]);
    }
    return sum;
}

bool ColumnField::locate(double u, double v, std::ptrdiff_t* cell, double* a, double* b) const {
    if (!(u >= 0.0 && v >= 0.0 && u < width_ - 1 && v < height_ - 1)) return false;
    const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
    *cell = std::ptrdiff_t(v0) * width_ + u0;
    *a = u - u0;
    *b = v - v0;
    return cells_[*cell] != 0;
}

ColumnField::Flags ColumnField::serves(int u, int v) const {
    const std::ptrdiff_t w = width_, i = std::ptrdiff_t(v) * w + u;
    if (!decoded(i) || !decoded(i + 1) || !decoded(i + w) || !decoded(i + w + 1)) return 0;
    const double* x = map_.column.data();
    const double slope = std::abs(x[i + 1] - x[i]) + std::abs(x[i + w] - x[i]);
    const int sides[4] = {
        continuous(i, 1, u, width_, slope), continuous(i + w, 1, u, width_, slope),
        continuous(i, w, v, height_, slope), continuous(i + 1, w, v, height_, slope)};
    Flags flags = 0;
    for (int k = 0; k < 4; ++k) {
        if (sides[k] == 0) return 0;
        flags |= Flags(sides[k] << (2 * k));
    }
    return flags;
}

// Which decoded differences beside the one from pixel i to i + step (at `position` of `size`
// along the step) it agrees with (bit 0 before, bit 1 after); 0 when it disagrees with one or has
// none to agree with. slope: how fast the columns change in the cell.
int ColumnField::continuous(std::ptrdiff_t i, std::ptrdiff_t step, int position, int size,
                            double slope) const {
    const double* x = map_.column.data();
    const double inner = x[i + step] - x[i];
    int sides = 0;
    if (position >= 1 && decoded(i - step)) {
        if (!(std::abs(inner - (x[i] - x[i - step])) <= tolerance(i, step, slope))) return 0;
        sides |= 1;
    }
    if (position + 2 < size && decoded(i + 2 * step)) {
        const double after = x[i + 2 * step] - x[i + step];
        if (!(std::abs(after - inner) <= tolerance(i + step, step, slope))) return 0;
        sides |= 2;
    }
    return sides;
}

// What the second difference centred on pixel `centre` may reach on a continuous surface.
double ColumnField::tolerance(std::ptrdiff_t centre, std::ptrdiff_t step, double slope) const {
    const double variance =
        noise_scale_ *
        (inverse_snr2(centre - step) + 4.0 * inverse_snr2(centre) + inverse_snr2(centre + step));
    return kContinuitySigmas * std::sqrt(variance) + kBend * slope;
}

double ColumnField::inverse_snr2(std::ptrdiff_t i) const {
    return 1.0 / (double(map_.snr[i]) * map_.snr[i]);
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
            const double expected = spread * std::sqrt(inverse_snr2(i - 1) + 4.0 * inverse_snr2(i) +
                                                       inverse_snr2(i + 1));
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
