#include "normals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "parallel.h"

namespace qobemu {
namespace camera {
namespace {

constexpr double kFootprints = 4.0;
constexpr double kNoiseSigmas = 3.0;
constexpr double kMaxNoiseShare = 0.006;
constexpr int kMaxRadius = 32;

class NormalEstimator {
public:
    NormalEstimator(const Optics& optics, const Geometry& g, const std::vector<double>& points,
                    const std::vector<float>& sigma, int radius, std::vector<double>* normals)
        : w_(g.width),
          h_(g.height),
          r_(radius),
          footprint_(kFootprints / optics.cameras.front().fx),
          points_(points),
          sigma_(sigma),
          normals_(*normals) {}

    void run() {
        usable_.assign(std::size_t(w_) * h_, 0);
        for_rows(h_, [&](int first, int end) { check_points(first, end); });
        edge_.assign(std::size_t(w_) * h_, 0);
        for_rows(h_, [&](int first, int end) { mark_edges(first, end); });
        near_edge_.assign(std::size_t(w_) * h_, 0);
        dilate_edges();
        for_rows(h_, [&](int first, int end) { estimate(first, end); });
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

    // A valid point with a missing neighbour or one beyond its gate, or within r of the image's
    // border (where the window is cut short).
    void mark_edges(int first, int end) {
        for (int v = first; v < end; ++v) {
            for (int u = 0; u < w_; ++u) {
                const std::size_t i = std::size_t(v) * w_ + u;
                if (!valid(i)) continue;
                if (u < r_ || v < r_ || u >= w_ - r_ || v >= h_ - r_) {
                    edge_[i] = 1;
                    continue;
                }
                const double g = gate(i);
                bool edge = false;
                for (int dv = -1; dv <= 1 && !edge; ++dv) {
                    for (int du = -1; du <= 1 && !edge; ++du) {
                        const int uu = u + du, vv = v + dv;
                        if ((du == 0 && dv == 0) || uu < 0 || vv < 0 || uu >= w_ || vv >= h_) {
                            continue;
                        }
                        const std::size_t j = std::size_t(vv) * w_ + uu;
                        const double limit = (du != 0 && dv != 0) ? 2.0 * g * g : g * g;
                        edge = !valid(j) || distance2(i, j) > limit;
                    }
                }
                edge_[i] = edge;
            }
        }
    }

    // near_edge_: some edge point lies in the window (a square dilation, rows then columns).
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
        for_rows(h_, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                for (int u = 0; u < w_; ++u) {
                    bool any = false;
                    for (int vv = std::max(0, v - r_); vv <= std::min(h_ - 1, v + r_) && !any;
                         ++vv) {
                        any = across[std::size_t(vv) * w_ + u] != 0;
                    }
                    near_edge_[std::size_t(v) * w_ + u] = any;
                }
            }
        });
    }

    // Sums over the window's row v' (centred on column u): ramp = sum k P(u + k) and
    // box = sum P(u + k), k = -r..r; x, y, z each.
    void row_sums(int v, double* ramp, double* box) const {
        const double* row = &points_[3 * std::size_t(v) * w_];
        for (int u = r_; u < w_ - r_; ++u) {
            double rx = 0, ry = 0, rz = 0, bx = 0, by = 0, bz = 0;
            for (int k = -r_; k <= r_; ++k) {
                const double* p = row + 3 * (u + k);
                rx += k * p[0], ry += k * p[1], rz += k * p[2];
                bx += p[0], by += p[1], bz += p[2];
            }
            double* r = ramp + 3 * u;
            double* b = box + 3 * u;
            r[0] = rx, r[1] = ry, r[2] = rz, b[0] = bx, b[1] = by, b[2] = bz;
        }
    }

    // Away from edges every window is full: the least-squares plane P = P0 + du a + dv b over
    // it has a = sum du P / sum du^2 and b = sum dv P / sum dv^2, both separable sums, and
    // normal a x b. Any zero-sum combination of points of a plane lies in it, so a plane's
    // normal comes out exact, under perspective and distortion alike.
    void estimate(int first, int end) {
        const int rows = 2 * r_ + 1;
        std::vector<double> ramp(std::size_t(rows) * 3 * w_), box(std::size_t(rows) * 3 * w_);
        int filled_until = first - r_;  // rows below this one are in the ring
        auto slot = [&](int v) { return std::size_t(((v % rows) + rows) % rows) * 3 * w_; };
        std::vector<const double*> ramps(rows), boxes(rows);
        for (int v = first; v < end; ++v) {
            const bool full_rows = v - r_ >= 0 && v + r_ < h_;
            if (full_rows) {
                for (int vv = std::max(filled_until, v - r_); vv <= v + r_; ++vv) {
                    row_sums(vv, &ramp[slot(vv)], &box[slot(vv)]);
                }
                filled_until = v + r_ + 1;
            }
            // The window's rows in the ring, top to bottom.
            if (full_rows) {
                for (int dv = -r_; dv <= r_; ++dv) {
                    ramps[dv + r_] = &ramp[slot(v + dv)];
                    boxes[dv + r_] = &box[slot(v + dv)];
                }
            }
            for (int u = 0; u < w_; ++u) {
                const std::size_t i = std::size_t(v) * w_ + u;
                double* out = &normals_[3 * i];
                out[0] = out[1] = out[2] = std::numeric_limits<double>::quiet_NaN();
                if (!valid(i)) continue;
                if (near_edge_[i] || !full_rows) {
                    gated_fit(u, v, out);
                    continue;
                }
                double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
                for (int k = 0; k < rows; ++k) {
                    const double* rr = ramps[k] + 3 * u;
                    const double* bb = boxes[k] + 3 * u;
                    const double dv = k - r_;
                    a[0] += rr[0], a[1] += rr[1], a[2] += rr[2];
                    b[0] += dv * bb[0], b[1] += dv * bb[1], b[2] += dv * bb[2];
                }
                finish(Eigen::Vector3d(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                       a[0] * b[1] - a[1] * b[0]),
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

    // Window point by point, keeping the neighbours on the centre's surface.
    void gated_fit(int u, int v, double* out) const {
        const std::size_t i = std::size_t(v) * w_ + u;
        const double g = gate(i);
        const double* c = &points_[3 * i];
        double sx = 0, sy = 0, sz = 0, xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
        int n = 0;
        for (int vv = std::max(0, v - r_); vv <= std::min(h_ - 1, v + r_); ++vv) {
            for (int uu = std::max(0, u - r_); uu <= std::min(w_ - 1, u + r_); ++uu) {
                const std::size_t j = std::size_t(vv) * w_ + uu;
                if (!valid(j)) continue;
                const int steps = std::max(std::abs(uu - u), std::abs(vv - v));
                const double* p = &points_[3 * j];
                const double x = p[0] - c[0], y = p[1] - c[1], z = p[2] - c[2];
                const double limit = steps * g;
                if (x * x + y * y + z * z > limit * limit) continue;
                sx += x, sy += y, sz += z;
                xx += x * x, xy += x * y, xz += x * z, yy += y * y, yz += y * z, zz += z * z;
                ++n;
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
    std::vector<double>& normals_;
    std::vector<std::uint8_t> usable_, edge_, near_edge_;
};

}  // namespace

void estimate_normals(const Optics& optics, const Geometry& geometry,
                      const std::vector<double>& points, const std::vector<float>& sigma,
                      unsigned radius, std::vector<double>* normals) {
    normals->assign(points.size(), std::numeric_limits<double>::quiet_NaN());
    const int r = static_cast<int>(std::min<unsigned>(radius, kMaxRadius));
    if (r == 0) return;
    NormalEstimator(optics, geometry, points, sigma, r, normals).run();
}

}  // namespace camera
}  // namespace qobemu
