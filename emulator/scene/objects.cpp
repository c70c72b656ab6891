// Exact ray tests of the scene's solids. Quadratics use the cancellation-free discriminant (from
// the ray's distance to the centre or axis) and the stable pair of root formulas, so a ray that
// starts far away still meets a sphere or cylinder within a few ulps of its true surface.
#include "scene/objects.h"

#include <algorithm>
#include <cmath>

namespace qobemu {
namespace scene {

using Eigen::Vector3d;

// A quick test against the bounding sphere that may pass a ray which misses the object. The
// direction must have unit length, since along is used as a distance.
bool Object::may_hit(const Vector3d& origin, const Vector3d& direction, double t_min,
                     double t_max) const {
    // Without a finite bound there is nothing to reject by.
    if (!std::isfinite(bound_radius_)) return true;
    const Vector3d oc = origin - bound_center_;
    const double along = oc.dot(direction);
    const double miss2 = (oc - along * direction).squaredNorm();
    const double r2 = bound_radius_ * bound_radius_;
    if (miss2 > r2) return false;
    const double half = std::sqrt(r2 - miss2);
    // The ray is inside the sphere from -along - half to -along + half, and that stretch must
    // overlap the range. A centre 10 ahead with radius 2, met head on, gives 8 to 12.
    return -along + half > t_min && -along - half < t_max;
}

// Solves a t^2 + 2 b t + c = 0, so b is half the usual linear coefficient and the caller supplies
// disc = b^2 - a c. The roots come back in ascending order.
bool solve_quadratic(double a, double b, double c, double disc, double* t0, double* t1) {
    if (!(disc >= 0.0) || !(a > 0.0)) return false;
    // The root takes the sign of b, so the two terms add and never cancel. For a = 1, b = -5, c =
    // 9, disc is 16 and q is 9, giving the roots 9 / 1 = 9 and 9 / 9 = 1.
    const double q = -(b + std::copysign(std::sqrt(disc), b));
    if (q == 0.0) {  // b = 0 and disc = 0: a double root at 0
        *t0 = *t1 = 0.0;
        return true;
    }
    double r0 = q / a, r1 = c / q;
    if (r0 > r1) std::swap(r0, r1);
    *t0 = r0;
    *t1 = r1;
    return true;
}

Plane::Plane(const Vector3d& point, const Vector3d& normal, const Vector3d& reflectance)
    : Object(reflectance), point_(point), normal_(normal.normalized()) {}

bool Plane::intersect(const Vector3d& origin, const Vector3d& direction, double t_min, double t_max,
                      double* t, Vector3d* normal) const {
    const double facing = direction.dot(normal_);
    // A parallel ray counts as a miss even when it lies in the plane, and the division below is
    // avoided.
    if (facing == 0.0) return false;
    const double at = (point_ - origin).dot(normal_) / facing;
    if (!(at > t_min && at < t_max)) return false;
    *t = at;
    *normal = normal_;
    return true;
}

Sphere::Sphere(const Vector3d& center, double radius, const Vector3d& reflectance)
    : Object(reflectance), center_(center), radius_(radius) {
    // The slight enlargement keeps rounding in may_hit from rejecting a ray that just grazes the
    // surface.
    set_bound(center, radius * (1.0 + 1e-9));
}

bool Sphere::intersect(const Vector3d& origin, const Vector3d& direction, double t_min,
                       double t_max, double* t, Vector3d* normal) const {
    const Vector3d oc = origin - center_;
    const double b = oc.dot(direction);
    const double c = oc.squaredNorm() - radius_ * radius_;
    // Equals b^2 - c for a unit direction. From 1e9 away both of those are near 1e18, where
    // neighbouring doubles are 128 apart, so a radius of 1 would be lost.
    const double disc = radius_ * radius_ - (oc - b * direction).squaredNorm();
    double t0, t1;
    if (!solve_quadratic(1.0, b, c, disc, &t0, &t1)) return false;
    // From inside the sphere the near root lies behind the origin and the far one is taken: at the
    // centre of a sphere of radius 2 the roots are -2 and 2.
    const double at = t0 > t_min ? t0 : t1;
    if (!(at > t_min && at < t_max)) return false;
    *t = at;
    *normal = (oc + at * direction) / radius_;
    return true;
}

Box::Box(const Vector3d& center, const Vector3d& size, const Eigen::Matrix3d& rotation,
         const Vector3d& reflectance)
    : Object(reflectance), center_(center), half_(size / 2.0), rotation_(rotation) {
    // Half the diagonal reaches the corners: a size of 2, 4, 4 gives 3.
    set_bound(center, half_.norm() * (1.0 + 1e-9));
}

bool Box::intersect(const Vector3d& origin, const Vector3d& direction, double t_min, double t_max,
                    double* t, Vector3d* normal) const {
    // Slabs in the box's own frame.
    const Vector3d o = rotation_.transpose() * (origin - center_);
    // The transpose of a rotation is its inverse and keeps lengths, so t means the same in both
    // frames.
    const Vector3d d = rotation_.transpose() * direction;
    double enter = -std::numeric_limits<double>::infinity();
    double leave = std::numeric_limits<double>::infinity();
    int enter_axis = -1, leave_axis = -1;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this pair of faces is either outside them for good or not limited by
        // them; dividing by zero could give NaN.
        if (d[axis] == 0.0) {
            if (std::abs(o[axis]) > half_[axis]) return false;
            continue;
        }
        double near = (-half_[axis] - o[axis]) / d[axis];
        double far = (half_[axis] - o[axis]) / d[axis];
        if (near > far) std::swap(near, far);
        // The ray is in the box from its latest entry to its earliest exit, and the axis kept with
        // each tells which face was crossed.
        if (near > enter) enter = near, enter_axis = axis;
        if (far < leave) leave = far, leave_axis = axis;
    }
    if (enter > leave) return false;
    double at;
    int axis;
    // With the origin inside the box the entry is behind, so the exit face is reported instead.
    if (enter > t_min) {
        at = enter, axis = enter_axis;
    } else {
        at = leave, axis = leave_axis;
    }
    if (axis < 0 || !(at > t_min && at < t_max)) return false;
    Vector3d local = Vector3d::Zero();
    // The side of the hit point gives the sign, so the normal points outward on exit too. From x =
    // 3 towards -x with half size 1, the entry is at t = 2, where x = 1, and the normal is +x.
    local[axis] = (o[axis] + at * d[axis]) > 0.0 ? 1.0 : -1.0;
    *t = at;
    *normal = rotation_ * local;
    return true;
}

Cylinder::Cylinder(const Vector3d& center, const Vector3d& axis, double radius, double length,
                   const Vector3d& reflectance)
    : Object(reflectance),
      center_(center),
      axis_(axis.normalized()),
      radius_(radius),
      half_length_(length / 2.0) {
    // The farthest points are the rims of the caps: radius 3 and length 8 give 5.
    set_bound(center, std::hypot(radius, half_length_) * (1.0 + 1e-9));
}

bool Cylinder::intersect(const Vector3d& origin, const Vector3d& direction, double t_min,
                         double t_max, double* t, Vector3d* normal) const {
    const Vector3d oc = origin - center_;
    const double o_axial = oc.dot(axis_);
    const double d_axial = direction.dot(axis_);
    const Vector3d o_radial = oc - o_axial * axis_;
    const Vector3d d_radial = direction - d_axial * axis_;

    double best = std::numeric_limits<double>::infinity();
    Vector3d best_normal = Vector3d::Zero();
    auto consider = [&](double at, const Vector3d& n) {
        // Being strict, the comparison keeps the first of two equal crossings, so on a rim the
        // side's normal wins over the cap's.
        if (at > t_min && at < t_max && at < best) best = at, best_normal = n;
    };

    // The side: |o_radial + t d_radial| = radius, within the length.
    const double a = d_radial.squaredNorm();
    // A ray along the axis never changes its distance from it, so only the caps can be hit.
    if (a > 0.0) {
        const double b = o_radial.dot(d_radial);
        const double c = o_radial.squaredNorm() - radius_ * radius_;
        // Equals b^2 - a c by Lagrange's identity, without the difference of large squares.
        const double disc = a * radius_ * radius_ - d_radial.cross(o_radial).squaredNorm();
        double t0, t1;
        if (solve_quadratic(a, b, c, disc, &t0, &t1)) {
            // Both roots are tried, since the nearer may lie beyond the ends or before t_min.
            for (const double at : {t0, t1}) {
                if (std::abs(o_axial + at * d_axial) <= half_length_) {
                    consider(at, (o_radial + at * d_radial) / radius_);
                }
            }
        }
    }
    // The caps.
    if (d_axial != 0.0) {
        for (const double side : {-1.0, 1.0}) {
            // The t at which the ray reaches the plane of this cap; the test below keeps it if it
            // is within the radius, rim included.
            const double at = (side * half_length_ - o_axial) / d_axial;
            if ((o_radial + at * d_radial).squaredNorm() <= radius_ * radius_) {
                consider(at, side * axis_);
            }
        }
    }
    if (!std::isfinite(best)) return false;
    *t = best;
    *normal = best_normal;
    return true;
}

}  // namespace scene
}  // namespace qobemu
