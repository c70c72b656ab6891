// How a marker's plane appears around its centre. Concentric circles of radii rho r0 image to
// conics C0 - (rho^2 - 1) h h^T, where C0 is the white disc's image (scaled to -1 at its centre)
// and h is the image of the plane's line at infinity (the horizon), suitably scaled. The centre's
// image is the pole of the horizon with respect to C0; with no perspective h = (0, 0, 1) and it
// is the ellipse's centre.
#pragma once

#include <Eigen/Core>

namespace qobemu::vision {

class MarkerView {
public:
    // disc: C0 normalised as above; horizon: h with h(2) > 0. Check valid() afterwards.
    MarkerView(const Eigen::Matrix3d& disc, const Eigen::Vector3d& horizon);

    bool valid() const { return valid_; }
    // The image of the marker's centre.
    Eigen::Vector2d centre() const { return point(0.0, 0.0); }
    // The image of the plane point at distance rho r0 from the centre and angle alpha from the
    // marker's reference direction, towards its second axis. The reference direction is
    // arbitrary (the code's reading start is found from the sectors); the turning sense is the
    // image's, as for a marker seen from its printed side.
    Eigen::Vector2d point(double rho, double alpha) const;
    // The distance from the centre, over r0, of the plane point that an image point shows.
    double radius_at(const Eigen::Vector2d& image_point) const;
    // The disc's value at its centre in the view that sends the horizon to infinity, negated:
    // 1 when the horizon's scale places the rings at the radii rho r0, as it should.
    double horizon_scale() const { return horizon_scale_; }

private:
    Eigen::Matrix3d plane_to_image_;
    Eigen::Matrix3d image_to_plane_;
    double horizon_scale_ = 0;
    bool valid_ = false;
};

}  // namespace qobemu::vision
