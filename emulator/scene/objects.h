// The solids a scene is made of. Each answers a ray exactly in double precision: the nearest
// crossing of its surface and the outward normal there. Objects never change once made.
#pragma once

#include <limits>
#include <string>

#include <Eigen/Dense>

#include "scene/material.h"

namespace qobemu {
namespace scene {

class Object {
public:
    explicit Object(const Eigen::Vector3d& reflectance) : reflectance_(reflectance) {}
    virtual ~Object() = default;

    // What the object is ("plane", "sphere", ...), as ground truth reports it.
    virtual const char* type() const = 0;
    // The name its configuration gave it, "" for none.
    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    // How its surface reflects light (matte unless its configuration says otherwise).
    const Material& material() const { return material_; }
    void set_material(const Material& material) { material_ = material; }

    // The nearest crossing with t_min < t < t_max along origin + t * direction (unit direction):
    // its t and the outward unit normal there.
    virtual bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                           double t_min, double t_max, double* t,
                           Eigen::Vector3d* normal) const = 0;
    // Red, green and blue reflectance at a point of the surface seen along direction (printed
    // objects vary, and may be printed on one side only).
    virtual Eigen::Vector3d reflectance_at(const Eigen::Vector3d& /*point*/,
                                           const Eigen::Vector3d& /*direction*/) const {
        return reflectance_;
    }
    // The mean reflectance over a pixel's footprint: the rays origin + s (direction + a du + b dv)
    // with |a|, |b| <= 1/2 where they meet this surface near `at`, the point the central ray
    // meets. A real sensor integrates light over its pixel, so printed edges come out grey.
    // Uniform objects return reflectance_at(at, direction).
    virtual Eigen::Vector3d footprint_reflectance(const Eigen::Vector3d& /*origin*/,
                                                  const Eigen::Vector3d& direction,
                                                  const Eigen::Vector3d& /*du*/,
                                                  const Eigen::Vector3d& /*dv*/,
                                                  const Eigen::Vector3d& at) const {
        return reflectance_at(at, direction);
    }

    // A sphere that holds the whole object, so most rays skip it after one test; an unbounded
    // object (a plane) has an infinite radius.
    const Eigen::Vector3d& bound_center() const { return bound_center_; }
    double bound_radius() const { return bound_radius_; }
    // Whether the ray can meet the bounding sphere within (t_min, t_max).
    bool may_hit(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                 double t_max) const;

protected:
    void set_bound(const Eigen::Vector3d& center, double radius) {
        bound_center_ = center;
        bound_radius_ = radius;
    }

private:
    Eigen::Vector3d reflectance_;
    std::string name_;
    Material material_;
    Eigen::Vector3d bound_center_ = Eigen::Vector3d::Zero();
    double bound_radius_ = std::numeric_limits<double>::infinity();
};

class Plane : public Object {
public:
    Plane(const Eigen::Vector3d& point, const Eigen::Vector3d& normal,
          const Eigen::Vector3d& reflectance);
    const char* type() const override { return "plane"; }
    bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                   double t_max, double* t, Eigen::Vector3d* normal) const override;

private:
    Eigen::Vector3d point_;
    Eigen::Vector3d normal_;  // unit
};

class Sphere : public Object {
public:
    Sphere(const Eigen::Vector3d& center, double radius, const Eigen::Vector3d& reflectance);
    const char* type() const override { return "sphere"; }
    bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                   double t_max, double* t, Eigen::Vector3d* normal) const override;

private:
    Eigen::Vector3d center_;
    double radius_;
};

// A box of full edge lengths `size`, turned by `rotation` (box frame -> scene frame) about its
// centre.
class Box : public Object {
public:
    Box(const Eigen::Vector3d& center, const Eigen::Vector3d& size, const Eigen::Matrix3d& rotation,
        const Eigen::Vector3d& reflectance);
    const char* type() const override { return "box"; }
    bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                   double t_max, double* t, Eigen::Vector3d* normal) const override;

private:
    Eigen::Vector3d center_;
    Eigen::Vector3d half_;
    Eigen::Matrix3d rotation_;
};

// A capped cylinder: radius about the axis through its centre, length along the axis.
class Cylinder : public Object {
public:
    Cylinder(const Eigen::Vector3d& center, const Eigen::Vector3d& axis, double radius,
             double length, const Eigen::Vector3d& reflectance);
    const char* type() const override { return "cylinder"; }
    bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
                   double t_max, double* t, Eigen::Vector3d* normal) const override;

private:
    Eigen::Vector3d center_;
    Eigen::Vector3d axis_;  // unit
    double radius_;
    double half_length_;
};

// The roots of a t^2 + 2 b t + c = 0 (a > 0) in increasing order, given its discriminant
// disc = b^2 - a c as the caller computed it without cancellation; false when there are none.
bool solve_quadratic(double a, double b, double c, double disc, double* t0, double* t1);

}  // namespace scene
}  // namespace qobemu
