#include "vision/marker_view.h"

#include <cmath>

#include "vision/conic.h"

namespace qobemu::vision {

MarkerView::MarkerView(const Eigen::Matrix3d& disc, const Eigen::Vector3d& horizon)
    : plane_to_image_(Eigen::Matrix3d::Identity()) {
    if (!disc.allFinite() || !horizon.allFinite() || !(horizon(2) > 0)) return;
    // A projective map that sends the horizon to infinity leaves an affine view, in which the
    // disc is the image of a circle under a linear map plus a shift.
    Eigen::Matrix3d to_affine = Eigen::Matrix3d::Identity();
    to_affine.row(2) = horizon.transpose();
    // Its inverse.
    Eigen::Matrix3d from_affine = Eigen::Matrix3d::Identity();
    from_affine.row(2) << -horizon(0) / horizon(2), -horizon(1) / horizon(2), 1 / horizon(2);
    const Eigen::Matrix3d affine_disc = from_affine.transpose() * disc * from_affine;
    Eigen::Vector2d centre;
    Eigen::Matrix2d shape;
    if (!ellipse_of_conic(affine_disc, &centre, &shape)) return;
    Eigen::Matrix3d circle_to_affine = Eigen::Matrix3d::Identity();
    circle_to_affine.topLeftCorner<2, 2>() = inverse_sqrt_spd(shape);
    circle_to_affine.topRightCorner<2, 1>() = centre;
    plane_to_image_ = from_affine * circle_to_affine;
    // The inverse of the shift-and-linear map, then of the projective one.
    Eigen::Matrix3d affine_to_circle = Eigen::Matrix3d::Identity();
    affine_to_circle.topLeftCorner<2, 2>() = sqrt_spd(shape);
    affine_to_circle.topRightCorner<2, 1>() = -sqrt_spd(shape) * centre;
    image_to_plane_ = affine_to_circle * to_affine;
    horizon_scale_ = -(affine_disc(2, 2) + affine_disc.topRightCorner<2, 1>().dot(centre));
    valid_ =
        plane_to_image_.allFinite() && image_to_plane_.allFinite() && std::isfinite(horizon_scale_);
}

double MarkerView::radius_at(const Eigen::Vector2d& image_point) const {
    const Eigen::Vector3d plane =
        image_to_plane_ * Eigen::Vector3d(image_point.x(), image_point.y(), 1.0);
    return plane.head<2>().norm() / std::abs(plane(2));
}

Eigen::Vector2d MarkerView::point(double rho, double alpha) const {
    const Eigen::Vector3d image =
        plane_to_image_ * Eigen::Vector3d(rho * std::cos(alpha), rho * std::sin(alpha), 1.0);
    return image.head<2>() / image(2);
}

}  // namespace qobemu::vision
