// A camera's decoded projector columns (pattern_measure.h) read between its pixels: what a
// two-camera device samples of its right camera where a point of a left ray falls.
//
// A sample at (u, v) comes from the cell of four pixels around it and the decoded pixels beside
// the cell along its two rows and two columns (up to 12 pixels): the least-squares quadratic
// through them, evaluated at (u, v). It is exact on columns that vary quadratically, so an ideal
// device's points stay on their surfaces however the lenses and the perspective bend the columns
// (bilinear interpolation leaves a micrometre there), and of the estimates exact on quadratics it
// is the least noisy: its noise, the pixels' noise weighted by the squares of their weights, is
// some 0.36 of one pixel's in variance where bilinear interpolation leaves 0.44.
//
// A cell serves when its four pixels are decoded and each column difference across it agrees
// with the decoded differences beside it (one at least, on either side) within 5 standard
// deviations of the second difference's noise, plus 2e-3 of the cell's slope for the bending: a
// depth step or a crease breaks that agreement, and a sample across it would put the point
// between the surfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/pattern_measure.h"

namespace qobemu {
namespace camera {

class ColumnField {
public:
    // noise: whether the columns carry noise, which the continuity test then allows for (an
    // ideal device's columns only bend). period: the mode's finest period, which turns a
    // column's SNR into its noise. The field reads `columns` for its whole life.
    ColumnField(const ColumnMap& columns, bool noise, double period);

    // One cell's quadratic: c0 + c1 a + c2 b + c3 a^2 + c4 a b + c5 b^2 at (u0 + a, v0 + b).
    struct Patch {
        std::ptrdiff_t cell = -1;  // its first pixel; -1 for none yet
        double c[6] = {};
    };

    // The column at image position (u, v); false where no serving cell holds it. patch: the
    // last cell's quadratic, reused while the samples stay in that cell.
    bool column(double u, double v, Patch* patch, double* out) const;
    // The noise of the sample at (u, v) as 1 / SNR^2 (0 where no serving cell holds it).
    double inverse_snr2(double u, double v) const;

private:
    // Which pixels beside a cell are decoded and agree, along its row 0, row 1, column 0 and
    // column 1 (two bits each: before, after); 0 where the cell does not serve.
    using Flags = std::uint8_t;

    bool locate(double u, double v, std::ptrdiff_t* cell, double* a, double* b) const;
    bool decoded(std::ptrdiff_t i) const { return map_.column[i] == map_.column[i]; }
    Flags serves(int u, int v) const;
    int continuous(std::ptrdiff_t i, std::ptrdiff_t step, int position, int size,
                   double slope) const;
    double tolerance(std::ptrdiff_t centre, std::ptrdiff_t step, double slope) const;
    double inverse_snr2(std::ptrdiff_t i) const;
    double noise_factor(double spread) const;

    const ColumnMap& map_;
    int width_;
    int height_;
    double noise_scale_ = 0.0;  // column variance per 1 / SNR^2; 0 for an ideal device
    std::vector<Flags> cells_;  // per cell, by its first pixel
};

}  // namespace camera
}  // namespace qobemu
