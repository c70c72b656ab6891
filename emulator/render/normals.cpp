#include "render/normals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "render/links.h"
#include "render/parallel.h"

namespace qobemu {
namespace camera {
namespace {

constexpr int kMaxRadius = 32;
constexpr int kBand = 64;  // rows

class NormalEstimator {
public:
    NormalEstimator(const Optics& optics, const Geometry& g, const std::vector<double>& points,
                    const std::vector<float>& sigma, const std::vector<std::uint8_t>& links,
                    int radius, std::vector<double>* normals)
        : w_(g.width),
          h_(g.height),
          r_(radius),
          footprint_(kFootprints / optics.cameras.front().fx),
          points_(points),
          sigma_(sigma),
          links_(links),
          normals_(*normals) {}

    void run() {
        usable_.assign(std::size_t(w_) * h_, 0);
        for_rows(h_, [&](int first, int end) { check_points(first, end); });
        edge_.assign(std::size_t(w_) * h_, 0);
        for_rows(h_, [&](int first, int end) { mark_edges(first, end); });
        near_edge_.assign(std::size_t(w_) * h_, 0);
        dilate_edges();
        // Bands of fixed rows: the sums restart at each band's top.
        for_rows(
            h_, [&](int first, int end) { estimate(first, end); }, kBand);
    }

private:
    bool valid(std::size_t i) const { return usable_[i] != 0; }
    double range(std::size_t i) const {
        const double* p = &points_[3 * i];
        return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    }
    // The largest distance at which a neighbour one step away still lies on i's surface.
    double gate(std::size_t i) const {
        const double r = range(i);
        return footprint_ * r + std::min(kNoiseSigmas * 2.0 * sigma_[i], kMaxNoiseShare * r);
    }
    double distance2(std::size_t i, std::size_t j) const {
        const double* a = &points_[3 * i];
        const double* b = &points_[3 * j];
        const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        return dx * dx + dy * dy + dz * dz;
    }

    void check_points(int first, int end) {
        for (std::size_t i = std::size_t(first) * w_; i < std::size_t(end) * w_; ++i) {
            const double* p = &points_[3 * i];
            usable_[i] = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        }
    }

    // A valid point with a missing neighbour or one not on its surface (links.h); the image's
    // border counts as missing.
    void mark_edges(int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < w_; ++u) {
                const std::size_t i = std::size_t(v) * w_ + u;
                if (!valid(i)) continue;
                bool edge = !fully_linked(links_, w_, h_, u, v);
                for (int dv = -1; dv <= 1 && !edge; ++dv) {
                    const std::size_t row = i + std::ptrdiff_t(dv) * w_;
                    edge = !valid(row - 1) || !valid(row) || !valid(row + 1);
                }
                edge_[i] = edge;
            }
        }
    }

    // near_edge_: some edge point lies in the window (a square dilation by running counts, along
    // rows, then down columns).
    void dilate_edges() {
        std::vector<std::uint8_t> across(edge_.size(), 0);
        for_rows(h_, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                const std::uint8_t* row = &edge_[std::size_t(v) * w_];
                int count = 0;
                for (int u = 0; u < std::min(r_, w_); ++u) count += row[u];
                for (int u = 0; u < w_; ++u) {
                    if (u + r_ < w_) count += row[u + r_];
                    if (u - r_ - 1 >= 0) count -= row[u - r_ - 1];
                    across[std::size_t(v) * w_ + u] = count > 0;
                }
            }
        });
        constexpr int kColumns = 64;
        auto down_columns = [&](int first, int end) {
            const int left = first * kColumns, right = std::min(w_, end * kColumns);
            std::vector<int> count(right - left, 0);
            for (int v = 0; v < std::min(r_, h_); ++v) {
                for (int u = left; u < right; ++u)
                    count[u - left] += across[std::size_t(v) * w_ + u];
            }
            for (int v = 0; v < h_; ++v) {
                for (int u = left; u < right; ++u) {
                    if (v + r_ < h_) count[u - left] += across[std::size_t(v + r_) * w_ + u];
                    if (v - r_ - 1 >= 0)
                        count[u - left] -= across[std::size_t(v - r_ - 1) * w_ + u];
                    near_edge_[std::size_t(v) * w_ + u] = count[u - left] > 0;
                }
            }
        };
        for_rows((w_ + kColumns - 1) / kColumns, down_columns, 1);
    }

    // Sums over the window's row v' (centred on column u): ramp = sum k P(u + k) and
    // box = sum P(u + k), k = -r..r; x, y, z each.
    // Slides along the row; where a missing point made the sums NaN they are summed afresh.
    void row_sums(int v, double* ramp, double* box) const {
        const double* row = &points_[3 * std::size_t(v) * w_];
        double r[3], b[3];
        bool fresh = true;
        for (int u = r_; u < w_ - r_; ++u) {
            if (fresh) {
                for (int c = 0; c < 3; ++c) r[c] = b[c] = 0.0;
                for (int k = -r_; k <= r_; ++k) {
                    const double* p = row + 3 * (u + k);
                    for (int c = 0; c < 3; ++c) r[c] += k * p[c], b[c] += p[c];
                }
            } else {
                // ramp(u) = ramp(u-1) + r P(u-1-r) + (r+1) P(u+r) - box(u)
                const double* out = row + 3 * (u - 1 - r_);
                const double* in = row + 3 * (u + r_);
                for (int c = 0; c < 3; ++c) {
                    b[c] += in[c] - out[c];
                    r[c] += r_ * out[c] + (r_ + 1) * in[c] - b[c];
                }
            }
            fresh = !(std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]));
            for (int c = 0; c < 3; ++c) ramp[3 * u + c] = r[c], box[3 * u + c] = b[c];
        }
    }

    // Away from edges every window is full: the least-squares plane P = P0 + du a + dv b over
    // it has a = sum du P / sum du^2 and b = sum dv P / sum dv^2, both separable sums, and
    // normal a x b. Any zero-sum combination of points of a plane lies in it, so a plane's
    // normal comes out exact, under perspective and distortion alike.
    void estimate(int first, int end) {
        const int rows = 2 * r_ + 1;
        std::vector<double> ramp(std::size_t(rows) * 3 * w_), box(std::size_t(rows) * 3 * w_);
        auto slot = [&](int v) { return std::size_t(v % rows) * 3 * w_; };
        // Per column, over the window's rows: sum of ramps (a), of boxes (s), of dv x box (b).
        std::vector<double> a(3 * w_), s(3 * w_), b(3 * w_);
        auto column_sums = [&](int v, int u) {  // afresh, from the ring
            double* au = &a[3 * u];
            double* su = &s[3 * u];
            double* bu = &b[3 * u];
            for (int c = 0; c < 3; ++c) au[c] = su[c] = bu[c] = 0.0;
            for (int dv = -r_; dv <= r_; ++dv) {
                const double* rr = &ramp[slot(v + dv) + 3 * u];
                const double* bb = &box[slot(v + dv) + 3 * u];
                for (int c = 0; c < 3; ++c) au[c] += rr[c], su[c] += bb[c], bu[c] += dv * bb[c];
            }
        };
        int ready = -1;  // the row the column sums stand for, -1 before the first full row
        for (int v = first; v < end; ++v) {
            const bool full_rows = v - r_ >= 0 && v + r_ < h_;
            if (full_rows && ready != v - 1) {
                for (int vv = v - r_; vv <= v + r_; ++vv) {
                    row_sums(vv, &ramp[slot(vv)], &box[slot(vv)]);
                }
                for (int u = r_; u < w_ - r_; ++u) column_sums(v, u);
                ready = v;
            } else if (full_rows) {
                // Slide down a row: the top row leaves (its ring slot takes the new bottom row).
                const std::size_t out = slot(v - r_ - 1);
                for (int u = r_; u < w_ - r_; ++u) {
                    for (int c = 0; c < 3; ++c) {
                        const double leaving = box[out + 3 * u + c];
                        s[3 * u + c] -= leaving;
                        b[3 * u + c] += r_ * leaving;
                        a[3 * u + c] -= ramp[out + 3 * u + c];
                    }
                }
                row_sums(v + r_, &ramp[out], &box[out]);
                for (int u = r_; u < w_ - r_; ++u) {
                    bool finite = true;
                    for (int c = 0; c < 3; ++c) {
                        const double entering = box[out + 3 * u + c];
                        s[3 * u + c] += entering;
                        b[3 * u + c] += (r_ + 1) * entering - s[3 * u + c];
                        a[3 * u + c] += ramp[out + 3 * u + c];
                        finite = finite && std::isfinite(b[3 * u + c] + a[3 * u + c]);
                    }
                    // A missing point made them NaN: sum afresh once it has left the window.
                    if (!finite) column_sums(v, u);
                }
                ready = v;
            }
            for (int u = 0; u < w_; ++u) {
                const std::size_t i = std::size_t(v) * w_ + u;
                double* out = &normals_[3 * i];
                out[0] = out[1] = out[2] = std::numeric_limits<double>::quiet_NaN();
                if (!valid(i)) continue;
                // Near an edge, or where the window is cut short by the image's border.
                if (near_edge_[i] || !full_rows || u < r_ || u >= w_ - r_) {
                    gated_fit(u, v, out);
                    continue;
                }
                const double* au = &a[3 * u];
                const double* bu = &b[3 * u];
                finish(Eigen::Vector3d(au[1] * bu[2] - au[2] * bu[1], au[2] * bu[0] - au[0] * bu[2],
                                       au[0] * bu[1] - au[1] * bu[0]),
                       i, out);
            }
        }
    }

    // A normal from a cross product, turned towards the camera; NaN if it vanishes.
    void finish(Eigen::Vector3d normal, std::size_t i, double* out) const {
        const double length = normal.norm();
        if (!(length > 0.0) || !std::isfinite(length)) return;
        normal /= length;
        const double* p = &points_[3 * i];
        if (normal.x() * p[0] + normal.y() * p[1] + normal.z() * p[2] > 0.0) normal = -normal;
        out[0] = normal.x(), out[1] = normal.y(), out[2] = normal.z();
    }

    // Window point by point, keeping the neighbours on the centre's surface. (A missing point
    // is NaN, which no distance test passes.)
    void gated_fit(int u, int v, double* out) const {
        const std::size_t i = std::size_t(v) * w_ + u;
        const double g = gate(i);
        const double g2 = g * g;
        const double* c = &points_[3 * i];
        double sx = 0, sy = 0, sz = 0, xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
        int n = 0;
        const int left = std::max(0, u - r_), right = std::min(w_ - 1, u + r_);
        for (int vv = std::max(0, v - r_); vv <= std::min(h_ - 1, v + r_); ++vv) {
            const double* row = &points_[3 * std::size_t(vv) * w_];
            const int dv = std::abs(vv - v);
            for (int uu = left; uu <= right; ++uu) {
                const double* p = row + 3 * uu;
                const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
                const int steps = std::max(std::abs(uu - u), dv);
                // Selected rather than branched on: edges make the outcome unpredictable.
                const bool in = dx * dx + dy * dy + dz * dz <= double(steps * steps) * g2;
                const double x = in ? dx : 0.0, y = in ? dy : 0.0, z = in ? dz : 0.0;
                sx += x, sy += y, sz += z;
                xx += x * x, xy += x * y, xz += x * z, yy += y * y, yz += y * z, zz += z * z;
                n += in;
            }
        }
        if (n < 3) return;
        const double mx = sx / n, my = sy / n, mz = sz / n;
        Eigen::Matrix3d covariance;
        covariance << xx / n - mx * mx, xy / n - mx * my, xz / n - mx * mz,  //
            xy / n - mx * my, yy / n - my * my, yz / n - my * mz,            //
            xz / n - mx * mz, yz / n - my * mz, zz / n - mz * mz;
        orient(covariance, i, out);
    }

    // The eigenvector of the covariance's smallest eigenvalue l1 (the window is not full, so
    // the plane is fitted to the points themselves): l1 is the smallest root of the
    // characteristic polynomial p(l) = det - m l + trace l^2 - l^3 (m: the sum of the principal
    // 2 x 2 minors). det / m lies just below it (relative error about l1 / l2), where p is convex
    // and decreasing, and two Newton steps bring it within rounding. The normal is then the
    // longest cross product of two rows of C - l1 I.
    void orient(const Eigen::Matrix3d& c, std::size_t i, double* out) const {
        const double trace = c.trace();
        const double m = c(1, 1) * c(2, 2) - c(1, 2) * c(1, 2) + c(0, 0) * c(2, 2) -
                         c(0, 2) * c(0, 2) + c(0, 0) * c(1, 1) - c(0, 1) * c(0, 1);
        // All points on a line (or one point): l2 l3 vanishes against trace^2.
        if (!(trace > 0.0) || !(m > 1e-10 * trace * trace)) return;
        const double det = c.determinant();
        double l = std::max(0.0, det / m);
        for (int k = 0; k < 2; ++k) {
            const double p = det - l * (m - l * (trace - l));
            const double slope = -m + l * (2.0 * trace - 3.0 * l);
            if (slope < 0.0) l = std::max(l, l - p / slope);
        }
        const Eigen::Matrix3d a = c - l * Eigen::Matrix3d::Identity();
        const Eigen::Vector3d r0 = a.row(0), r1 = a.row(1), r2 = a.row(2);
        Eigen::Vector3d normal = r0.cross(r1);
        const Eigen::Vector3d n02 = r0.cross(r2), n12 = r1.cross(r2);
        if (n02.squaredNorm() > normal.squaredNorm()) normal = n02;
        if (n12.squaredNorm() > normal.squaredNorm()) normal = n12;
        finish(normal, i, out);
    }

    const int w_, h_, r_;
    const double footprint_;
    const std::vector<double>& points_;
    const std::vector<float>& sigma_;
    const std::vector<std::uint8_t>& links_;
    std::vector<double>& normals_;
    std::vector<std::uint8_t> usable_, edge_, near_edge_;
};

}  // namespace

void estimate_normals(const Optics& optics, const Geometry& geometry,
                      const std::vector<double>& points, const std::vector<float>& sigma,
                      const std::vector<std::uint8_t>& links, unsigned radius,
                      std::vector<double>* normals) {
    const int r = static_cast<int>(std::min<unsigned>(radius, kMaxRadius));
    if (r == 0) {
        normals->assign(points.size(), std::numeric_limits<double>::quiet_NaN());
        return;
    }
    // The estimator writes every pixel's normal (NaN first): no pass to fill them beforehand.
    normals->resize(points.size());
    NormalEstimator(optics, geometry, points, sigma, links, r, normals).run();
}

}  // namespace camera
}  // namespace qobemu
