// Rigid motions in millimetres: p' = R p + t.
#pragma once

#include <Eigen/Dense>

namespace qobemu::geometry {

// The rotation of a rotation vector (axis times angle, radians).
inline Eigen::Matrix3d rotation_from_vector(const Eigen::Vector3d& v) {
    const double angle = v.norm();
    // A zero vector has no axis: dividing by its length would fill the matrix with NaN.
    if (angle == 0.0) return Eigen::Matrix3d::Identity();
    return Eigen::AngleAxisd(angle, v / angle).toRotationMatrix();
}

// R must stay orthonormal, because inverse() transposes it instead of inverting it.
struct Rigid {
    Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
    Eigen::Vector3d t = Eigen::Vector3d::Zero();

    static Rigid from_vectors(const Eigen::Vector3d& rotation, const Eigen::Vector3d& translation) {
        Rigid out;
        out.R = rotation_from_vector(rotation);
        out.t = translation;
        return out;
    }

    Eigen::Vector3d apply(const Eigen::Vector3d& p) const { return R * p + t; }
    // For directions such as normals, which a translation must not shift.
    Eigen::Vector3d rotate(const Eigen::Vector3d& v) const { return R * v; }

    // This motion, then next: p -> next(this(p)).
    Rigid then(const Rigid& next) const {
        Rigid out;
        out.R = next.R * R;
        // Expanding next.R * (R p + t) + next.t gives this translation; the order matters, as
        // rotations do not commute.
        out.t = next.R * t + next.t;
        return out;
    }

    Rigid inverse() const {
        Rigid out;
        out.R = R.transpose();
        // Solves p' = R p + t for p; with R the identity, t = (10, 0, 0) becomes (-10, 0, 0).
        out.t = -(out.R * t);
        return out;
    }

    Eigen::Matrix4d matrix() const {
        // Starting from the identity supplies the bottom row 0, 0, 0, 1 of the homogeneous form.
        Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
        m.topLeftCorner<3, 3>() = R;
        m.topRightCorner<3, 1>() = t;
        return m;
    }
};

}  // namespace qobemu::geometry
