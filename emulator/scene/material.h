// How a surface reflects light: matte, glossy plastic or metal.
//
// One microfacet model throughout: GGX (Trowbridge-Reitz) with alpha = roughness, separable Smith
// masking G = G1(l) G1(v) and Schlick's Fresnel F = F0 + (1 - F0)(1 - v.h)^5. With n the normal,
// l towards the light, v towards the camera and h the half vector:
//   D(h)   = a^2 / (pi ((n.h)^2 (a^2 - 1) + 1)^2)
//   G1(w)  = 2 (n.w) / ((n.w) + sqrt(a^2 + (1 - a^2)(n.w)^2))
//   f_spec = D G1(l) G1(v) F / (4 (n.l)(n.v))
//   diffuse: f = rho / pi (rho the object's albedo times its colour)
//   plastic: f = rho / pi (1 - (1 - n.l)^5)(1 - (1 - n.v)^5) + f_spec with F0 = specular: the
//            base seen head-on is as bright as a matte surface of the same albedo, and dims towards
//            grazing as the coat lets less light through;
//   metal:   f = f_spec with F0 = the material's colour; no diffuse part.
// The emulator's photometry works with reflectances: a matte surface of albedo rho under
// irradiance E sends the camera rho E. A material's reflectance for light from l seen from v is
// therefore pi f(l, v), which is rho for a matte surface, exactly.
#pragma once

#include <array>

#include <Eigen/Dense>

namespace qobemu {
namespace scene {

class Material {
public:
    enum class Kind { kDiffuse, kPlastic, kMetal };

    static constexpr double kMinRoughness = 0.01;
    static constexpr double kMaxSpecular = 0.25;

    // Matte.
    Material() = default;
    // A clear coat of reflectance `specular` at normal incidence over the object's own colour.
    static Material plastic(double roughness, double specular);
    // A bare metal whose reflectance at normal incidence is `color`.
    static Material metal(double roughness, const Eigen::Vector3d& color);

    Kind kind() const { return kind_; }
    bool glossy() const { return kind_ != Kind::kDiffuse; }
    double roughness() const { return alpha_; }
    const Eigen::Vector3d& f0() const { return f0_; }

    // pi f(l, v) for a surface whose own colour is base: the factor on the irradiance that the
    // camera records. Unit vectors; 0 where either lies below the surface.
    Eigen::Vector3d reflectance(const Eigen::Vector3d& base, const Eigen::Vector3d& normal,
                                const Eigen::Vector3d& to_light,
                                const Eigen::Vector3d& to_camera) const;
    // The part that scatters alike in every direction, as it is seen head-on: what the surface
    // sends other surfaces of the light it receives (its lobe's share is traced, not spread).
    Eigen::Vector3d diffuse(const Eigen::Vector3d& base) const;
    // The directional albedo seen at cos_view: how the surface reflects light that comes from
    // every direction alike (the scene's ambient light).
    Eigen::Vector3d ambient(const Eigen::Vector3d& base, double cos_view) const;

    // A point of the unit disc that sample() maps onto the lobe, from (u1, u2) uniform in
    // [0, 1): made once for a fixed set of samples, it spares every pixel the trigonometry.
    struct DiscPoint {
        double x = 0.0, y = 0.0;  // sqrt(u1) (cos, sin)(2 pi u2)
        double edge = 1.0;        // sqrt(1 - x^2)
    };
    static DiscPoint disc_point(double u1, double u2);

    // What sampling needs of one direction of view over one normal, made once for all of a
    // pixel's samples.
    struct View {
        Eigen::Vector3d n, t, b;   // the normal and a frame about it (scene frame)
        Eigen::Vector3d v;         // towards the camera, in that frame
        Eigen::Vector3d vh, t1, t2;  // the stretched view and a frame about it
        double s = 0.0;
        bool seen = false;  // the lobe faces the camera
    };
    View view(const Eigen::Vector3d& normal, const Eigen::Vector3d& to_camera) const;

    // One direction of the lobe, from the visible normals seen from the view: *to_light the
    // mirror direction about the sampled microfacet normal, and *weight pi f cos / pdf / pi =
    // F G1(l), what it carries of the light arriving along it. False when the sampled direction
    // lies below the surface or the material has no lobe.
    bool sample(const View& view, const DiscPoint& point, Eigen::Vector3d* to_light,
                Eigen::Vector3d* weight) const;

private:
    static constexpr int kTable = 33;  // directional albedo at cos_view = 0, 1/32, ..., 1

    void tabulate();
    // The lobe's mirror direction *l about a visible normal sampled for the view (in the frame
    // whose z is the normal), and v.m; false below the surface.
    bool mirror(const View& view, const DiscPoint& point, Eigen::Vector3d* l, double* vm) const;
    double g1(double cosine) const;
    // Schlick's F at the cosine between the view and the microfacet normal.
    Eigen::Vector3d fresnel(double cos_half) const;
    double distribution(double cos_half) const;

    Kind kind_ = Kind::kDiffuse;
    double alpha_ = 1.0;
    Eigen::Vector3d f0_ = Eigen::Vector3d::Zero();
    // The lobe's directional albedo is f0 * lobe_f0_ + lobe_one_ (Schlick's F is linear in F0).
    std::array<float, kTable> lobe_f0_{}, lobe_one_{};
};

}  // namespace scene
}  // namespace qobemu
