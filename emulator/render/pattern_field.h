// A camera's decoded projector columns (pattern_measure.h) read between its pixels: what a
// two-camera device samples of its right camera where a point of a left ray falls.
//
// A sample at (u, v) comes from the 4 x 4 pixels around it: the cell of four that holds it and
// the ring beside it. It is the least-squares quadratic through their columns, evaluated at
// (u, v): exact on columns that vary quadratically, so an ideal device's points stay on their
// surfaces however the lenses and the perspective bend the columns (bilinear interpolation of the
// cell leaves a micrometre there), and of the estimates exact on quadratics the least noisy. Its
// noise, the pixels' noise weighted by the squares of their weights, is some 0.24 of one pixel's
// in variance, where bilinear interpolation leaves 0.44: the right camera adds that much to the
// left pixel's own noise.
//
// Where the columns do not vary smoothly a sample is wrong: across a depth step it mixes two
// surfaces, across a crease it rounds the corner. Along each of the 16 pixels' four rows and four
// columns, extended by a pixel each way where decoded, consecutive second differences agree on a
// quadratic; the most they disagree beyond what the columns' noise explains (5 standard
// deviations) bounds the sample's error: at most 0.65 of it for a crease, whatever its direction
// and place, 0.25 for a cubic. The matcher turns that bound into range and leaves a hole where it
// is too large (pattern_stereo.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "render/pattern_measure.h"

namespace qobemu {
namespace camera {

class ColumnField {
public:
    // noise: whether the columns carry noise, which the smoothness allows for. period: the
    // mode's finest period, which turns a column's SNR into its noise. The field reads `columns`
    // for its whole life.
    ColumnField(const ColumnMap& columns, bool noise, double period);

    // One cell's quadratic: c0 + c1 a + c2 b + c3 a^2 + c4 a b + c5 b^2 at (u0 + a, v0 + b).
    struct Patch {
        std::ptrdiff_t cell = -1;  // its first pixel; -1 for none yet
        double c[6] = {};
    };

    // The column at image position (u, v), and its gradient there (per pixel along u and v);
    // false where the cell's 16 pixels are not all decoded. patch: the last cell's quadratic,
    // reused while the samples stay in that cell.
    bool column(double u, double v, Patch* patch, double* value, Eigen::Vector2d* gradient) const;
    // How far off the column its noise cannot explain the sample at (u, v) may be: 0 where the
    // columns are quadratic, infinite where there is no sample.
    double error(double u, double v) const;
    // The noise of the sample at (u, v) as 1 / SNR^2 (0 where there is no sample).
    double inverse_snr2(double u, double v) const;

private:
    bool locate(double u, double v, std::ptrdiff_t* cell, double* a, double* b) const;
    bool decoded(std::ptrdiff_t i) const { return map_.column[i] == map_.column[i]; }
    float second_difference(std::ptrdiff_t i, std::ptrdiff_t step, int position, int size) const;
    float cell_error(int u, int v, const std::vector<double>& along_rows,
                     const std::vector<double>& along_columns) const;
    double disagreement(std::ptrdiff_t at, std::ptrdiff_t step,
                        const std::vector<float>& second) const;
    double noise_factor(double spread) const;

    const ColumnMap& map_;
    int width_;
    int height_;
    double noise_scale_ = 0.0;  // column variance per 1 / SNR^2; 0 for an ideal device
    std::vector<float> noise_;  // per pixel, 1 / SNR^2
    std::vector<float> error_;  // per cell, by its first pixel
};

}  // namespace camera
}  // namespace qobemu
