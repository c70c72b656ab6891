// Placeholder optics until the capture pipeline lands: distortion-free pinholes.
#include "optics.h"

namespace qobemu {
namespace camera {

Eigen::Vector2d Pinhole::project(const Eigen::Vector3d& p) const {
    return {fx * p.x() / p.z() + cx, fy * p.y() / p.z() + cy};
}

// The result has unit length, so a point is this ray times its range from the camera, not times
// its depth z. Like project, it leaves the distortion coefficients out.
Eigen::Vector3d Pinhole::ray(double u, double v) const {
    return Eigen::Vector3d((u - cx) / fx, (v - cy) / fy, 1.0).normalized();
}

// Pixel centres sit on whole numbers: for a width of 1920, u runs from -0.5 up to but not
// including 1919.5.
bool Pinhole::on_sensor(double u, double v) const {
    return u >= -0.5 && v >= -0.5 && u < width - 0.5 && v < height - 0.5;
}

void Pinhole::intrinsics(float camera_matrix[9], float distortion[5]) const {
    const float k[9] = {float(fx), 0, float(cx), 0, float(fy), float(cy), 0, 0, 1};
    const float d[5] = {float(k1), float(k2), float(p1), float(p2), float(k3)};
    for (int i = 0; i < 9; ++i) camera_matrix[i] = k[i];
    for (int i = 0; i < 5; ++i) distortion[i] = d[i];
}

// Row-major: entry (r, c) lands at 4r + c, whatever order Eigen stores it in.
void Optics::extrinsic(const scene::Rigid& transform, float matrix[16]) {
    const Eigen::Matrix4d m = transform.matrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix[4 * r + c] = static_cast<float>(m(r, c));
}

Optics optics_for(const devices::DeviceProfile& profile) {
    Optics out;
    for (const devices::Resolution& r : profile.cameras) {
        Pinhole p;
        p.width = r.width;
        p.height = r.height;
        p.fx = p.fy = 1.5 * r.width;
        // The middle of the pixel centres: 959.5 for a width of 1920.
        p.cx = (r.width - 1) / 2.0;
        p.cy = (r.height - 1) / 2.0;
        out.cameras.push_back(p);
        out.ref_to_camera.emplace_back();
    }
    // The profile must list at least one camera, since front() of an empty vector is undefined.
    out.projector = out.cameras.front();
    return out;
}

}  // namespace camera
}  // namespace qobemu
