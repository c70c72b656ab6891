#include "scene/material.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qobemu {
namespace scene {
namespace {

using Eigen::Vector3d;

// Samples per direction of view when the lobe's directional albedo is tabulated (a stratified
// grid of the visible normals: the table is smooth to 1e-4 and costs a few milliseconds).
constexpr int kAlbedoGrid = 48;
// Below this cosine a direction counts as lying in the surface.
constexpr double kGrazing = 1e-6;

double fifth(double x) {
    const double x2 = x * x;
    return x2 * x2 * x;
}

// An orthonormal frame (t, b, n) about the unit vector n (Duff et al., 2017).
void frame(const Vector3d& n, Vector3d* t, Vector3d* b) {
    const double sign = std::copysign(1.0, n.z());
    const double a = -1.0 / (sign + n.z());
    const double c = n.x() * n.y() * a;
    *t = Vector3d(1.0 + sign * n.x() * n.x() * a, sign * c, -sign * n.x());
    *b = Vector3d(c, sign + n.y() * n.y() * a, -n.y());
}

// The share (1 - F) of light a clear coat lets through at this cosine, over its share head-on:
// Schlick's (1 - F0)(1 - (1 - c)^5) / (1 - F0).
double coat_transmission(double cosine) { return 1.0 - fifth(1.0 - cosine); }

// The base's directional albedo under a coat: (1 - (1 - c_v)^5) times the mean over the light's
// directions of (1 - (1 - c_l)^5), weighted by c_l: 1 - 2 * B(2, 6) = 20/21.
constexpr double kCoatedBase = 20.0 / 21.0;

}  // namespace

Material Material::plastic(double roughness, double specular) {
    Material m;
    m.kind_ = Kind::kPlastic;
    m.alpha_ = roughness;
    m.f0_ = Vector3d::Constant(specular);
    m.tabulate();
    return m;
}

Material Material::metal(double roughness, const Vector3d& color) {
    Material m;
    m.kind_ = Kind::kMetal;
    m.alpha_ = roughness;
    m.f0_ = color;
    m.tabulate();
    return m;
}

double Material::g1(double cosine) const {
    const double a2 = alpha_ * alpha_;
    return 2.0 * cosine / (cosine + std::sqrt(a2 + (1.0 - a2) * cosine * cosine));
}

Vector3d Material::fresnel(double cos_half) const {
    return f0_ + (Vector3d::Ones() - f0_) * fifth(1.0 - std::clamp(cos_half, 0.0, 1.0));
}

double Material::distribution(double cos_half) const {
    const double a2 = alpha_ * alpha_;
    const double d = cos_half * cos_half * (a2 - 1.0) + 1.0;
    return a2 / (M_PI * d * d);
}

Vector3d Material::reflectance(const Vector3d& base, const Vector3d& normal,
                               const Vector3d& to_light, const Vector3d& to_camera) const {
    if (kind_ == Kind::kDiffuse) return base;
    const double cos_l = normal.dot(to_light), cos_v = normal.dot(to_camera);
    if (!(cos_l > kGrazing && cos_v > kGrazing)) return Vector3d::Zero();
    const Vector3d half = (to_light + to_camera).normalized();
    const double lobe = M_PI * distribution(normal.dot(half)) * g1(cos_l) * g1(cos_v) /
                        (4.0 * cos_l * cos_v);
    Vector3d out = lobe * fresnel(half.dot(to_camera));
    if (kind_ == Kind::kPlastic) out += base * coat_transmission(cos_l) * coat_transmission(cos_v);
    return out;
}

Vector3d Material::diffuse(const Vector3d& base) const {
    return kind_ == Kind::kMetal ? Vector3d::Zero() : base;
}

Vector3d Material::ambient(const Vector3d& base, double cos_view) const {
    if (kind_ == Kind::kDiffuse) return base;
    const double c = std::clamp(cos_view, 0.0, 1.0);
    const double at = c * (kTable - 1);
    const int i = std::min(kTable - 2, static_cast<int>(at));
    const double a = at - i;
    const auto lerp = [&](const std::array<float, kTable>& t) {
        return (1.0 - a) * t[std::size_t(i)] + a * t[std::size_t(i) + 1];
    };
    Vector3d out = f0_ * lerp(lobe_f0_) + Vector3d::Constant(lerp(lobe_one_));
    if (kind_ == Kind::kPlastic) out += base * (kCoatedBase * coat_transmission(c));
    return out;
}

Material::DiscPoint Material::disc_point(double u1, double u2) {
    DiscPoint p;
    const double r = std::sqrt(u1), phi = 2.0 * M_PI * u2;
    p.x = r * std::cos(phi);
    p.y = r * std::sin(phi);
    p.edge = std::sqrt(std::max(0.0, 1.0 - p.x * p.x));
    return p;
}

Material::View Material::view(const Vector3d& normal, const Vector3d& to_camera) const {
    View out;
    out.n = normal;
    frame(normal, &out.t, &out.b);
    out.v = Vector3d(out.t.dot(to_camera), out.b.dot(to_camera), normal.dot(to_camera));
    out.seen = kind_ != Kind::kDiffuse && out.v.z() > kGrazing;
    if (!out.seen) return out;
    // Heitz (2018): the visible normals of the stretched (alpha = 1) hemisphere, unstretched.
    out.vh = Vector3d(alpha_ * out.v.x(), alpha_ * out.v.y(), out.v.z()).normalized();
    const double lensq = out.vh.x() * out.vh.x() + out.vh.y() * out.vh.y();
    out.t1 = lensq > 0.0 ? Vector3d(-out.vh.y(), out.vh.x(), 0.0) / std::sqrt(lensq)
                         : Vector3d(1.0, 0.0, 0.0);
    out.t2 = out.vh.cross(out.t1);
    out.s = 0.5 * (1.0 + out.vh.z());
    return out;
}

bool Material::mirror(const View& view, const DiscPoint& point, Vector3d* l, double* vm) const {
    if (!view.seen) return false;
    const double p1 = point.x;
    const double p2 = (1.0 - view.s) * point.edge + view.s * point.y;
    const Vector3d nh = p1 * view.t1 + p2 * view.t2 +
                        std::sqrt(std::max(0.0, 1.0 - p1 * p1 - p2 * p2)) * view.vh;
    const Vector3d m =
        Vector3d(alpha_ * nh.x(), alpha_ * nh.y(), std::max(0.0, nh.z())).normalized();
    *vm = std::clamp(view.v.dot(m), 0.0, 1.0);
    *l = 2.0 * *vm * m - view.v;
    return l->z() > kGrazing;
}

bool Material::sample(const View& view, const DiscPoint& point, Vector3d* to_light,
                      Vector3d* weight) const {
    Vector3d l;
    double vm = 0.0;
    if (!mirror(view, point, &l, &vm)) return false;
    *weight = fresnel(vm) * g1(l.z());
    *to_light = l.x() * view.t + l.y() * view.b + l.z() * view.n;
    return true;
}

void Material::tabulate() {
    std::vector<DiscPoint> grid;
    for (int i = 0; i < kAlbedoGrid; ++i) {
        for (int j = 0; j < kAlbedoGrid; ++j) {
            grid.push_back(disc_point((i + 0.5) / kAlbedoGrid, (j + 0.5) / kAlbedoGrid));
        }
    }
    for (int k = 0; k < kTable; ++k) {
        const double c = std::max(double(k) / (kTable - 1), 1e-4);
        // Seen from (sqrt(1 - c^2), 0, c) over the normal z: the frame is the identity.
        const View v = view(Vector3d(0.0, 0.0, 1.0), Vector3d(std::sqrt(1.0 - c * c), 0.0, c));
        // The mean of F G1(l) = F0 (1 - w) G1 + w G1 over the visible normals, both parts apart.
        double with_f0 = 0.0, without = 0.0;
        for (const DiscPoint& point : grid) {
            Vector3d l;
            double vm = 0.0;
            if (!mirror(v, point, &l, &vm)) continue;
            const double w = fifth(1.0 - vm), masking = g1(l.z());
            with_f0 += (1.0 - w) * masking;
            without += w * masking;
        }
        lobe_f0_[std::size_t(k)] = static_cast<float>(with_f0 / grid.size());
        lobe_one_[std::size_t(k)] = static_cast<float>(without / grid.size());
    }
}

}  // namespace scene
}  // namespace qobemu
