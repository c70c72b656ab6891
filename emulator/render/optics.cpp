// The optics of each model: the lenses of its cameras and projector, and where they stand.
#include "render/optics.h"

#include <algorithm>
#include <cmath>

namespace qobemu {
namespace camera {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector2d;
using Eigen::Vector3d;

// Rounds every entry of a transform to float, the precision the SDK reports it in.
geometry::Rigid float_exact(const geometry::Rigid& transform) {
    geometry::Rigid out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out.R(r, c) = static_cast<float>(transform.R(r, c));
        out.t[r] = static_cast<float>(transform.t[r]);
    }
    return out;
}

// A device at `position` (reference frame) turned about y so that its axis passes through
// (0, 0, aim_z): the transform reference frame -> its frame.
geometry::Rigid verged(const Vector3d& position, double aim_z) {
    const Vector3d z = (Vector3d(0, 0, aim_z) - position).normalized();
    const Vector3d y(0, 1, 0);
    const Vector3d x = y.cross(z).normalized();
    geometry::Rigid out;
    out.R.row(0) = x;
    out.R.row(1) = z.cross(x);
    out.R.row(2) = z;
    out.t = -(out.R * position);
    return float_exact(out);
}

// The reference camera, in proportion to its resolution: a horizontal field of view of about
// 40 degrees, its principal point a few pixels off the centre, a mild barrel distortion.
Pinhole reference_camera(int width, int height) {
    Pinhole p;
    p.width = width;
    p.height = height;
    p.fx = p.fy = 1.375 * width;
    p.cx = (width - 1) / 2.0 + width / 256.0;
    p.cy = (height - 1) / 2.0 - height / 512.0;
    p.k1 = -0.0625;
    p.k2 = 0.09375;
    p.p1 = 0.0001220703125;    // 2^-13
    p.p2 = -0.00006103515625;  // -2^-14
    p.k3 = -0.015625;
    return p;
}

// The right camera of a pair differs a little, as two real lenses do.
Pinhole right_camera(int width, int height) {
    Pinhole p = reference_camera(width, height);
    p.fx = p.fy = 1.375 * width + width / 128.0;
    p.cx = (width - 1) / 2.0 - width / 512.0;
    p.cy = (height - 1) / 2.0 + height / 256.0;
    p.k1 = -0.05859375;
    p.k2 = 0.078125;
    p.p1 = -0.00006103515625;
    p.p2 = 0.0001220703125;
    p.k3 = -0.0078125;
    return p;
}

// Largest tangents |x/z| and |y/z|, in the projector's frame, of the cameras' views between the
// two depths: what the projector must light.
Vector2d needed_field(const Optics& optics, double near_z, double far_z) {
    Vector2d need(0, 0);
    for (std::size_t c = 0; c < optics.cameras.size(); ++c) {
        const Pinhole& cam = optics.cameras[c];
        const Matrix3d to_ref_R = optics.ref_to_camera[c].R.inverse();
        const Vector3d to_ref_t = -(to_ref_R * optics.ref_to_camera[c].t);
        auto visit = [&](double u, double v) {
            const Vector3d ray = cam.ray(u, v);
            for (const double z : {near_z, far_z}) {
                const Vector3d p = to_ref_R * (ray * (z / ray.z())) + to_ref_t;
                const Vector3d q = optics.ref_to_projector.apply(p);
                need.x() = std::max(need.x(), std::abs(q.x() / q.z()));
                need.y() = std::max(need.y(), std::abs(q.y() / q.z()));
            }
        };
        const double right = cam.width - 0.5, bottom = cam.height - 0.5;
        for (double u = -0.5; u <= right; u += 4.0) visit(u, -0.5), visit(u, bottom);
        for (double v = -0.5; v <= bottom; v += 4.0) visit(-0.5, v), visit(right, v);
        visit(right, -0.5), visit(right, bottom);
    }
    return need;
}

Pinhole projector_for(int width, int height, const Optics& optics, double near_z, double far_z) {
    Pinhole p;
    p.width = width;
    p.height = height;
    p.cx = (width - 1) / 2.0 + width / 512.0;
    p.cy = (height - 1) / 2.0 + height / 256.0;
    p.k1 = -0.03125;
    p.k2 = 0.015625;
    p.p1 = -0.000030517578125;  // -2^-15
    p.p2 = 0.00006103515625;    // 2^-14
    p.k3 = 0.0;
    const Vector2d need = needed_field(optics, near_z, far_z) * 1.04;
    const double half_w = std::min(p.cx + 0.5, width - 0.5 - p.cx);
    const double half_h = std::min(p.cy + 0.5, height - 0.5 - p.cy);
    const double f = std::min(half_w / need.x(), half_h / need.y());
    p.fx = p.fy = std::floor(f * 4.0) / 4.0;
    return p;
}

}  // namespace

Vector3d Pinhole::ray(double u, double v) const {
    // The emulator's own lenses are mild and never fold over their sensors: the iteration needs
    // no guard, only a step below the last bits of the result.
    geometry::UndistortRule rule;
    rule.step_squared = 1e-32;
    rule.fold_check = false;
    Vector2d xy;
    undistort(normalised(Vector2d(u, v)), &xy, rule);
    return Vector3d(xy.x(), xy.y(), 1.0).normalized();
}

bool Pinhole::on_sensor(double u, double v) const {
    return u >= -0.5 && v >= -0.5 && u < width - 0.5 && v < height - 0.5;
}

bool Pinhole::sees(const Vector3d& point) const {
    Vector2d uv;
    return image(point, &uv);
}

bool Pinhole::image(const Vector3d& point, Vector2d* uv) const {
    if (!(point.z() > 0.0)) return false;
    // Far outside the field the distortion polynomial folds back: test the plain tangent first.
    if (std::abs(point.x() / point.z()) * fx > 2.0 * width ||
        std::abs(point.y() / point.z()) * fy > 2.0 * height) {
        return false;
    }
    *uv = project(point);
    return on_sensor(uv->x(), uv->y());
}

void Pinhole::intrinsics(float camera_matrix[9], float distortion[5]) const {
    const float k[9] = {float(fx), 0, float(cx), 0, float(fy), float(cy), 0, 0, 1};
    const float d[5] = {float(k1), float(k2), float(p1), float(p2), float(k3)};
    for (int i = 0; i < 9; ++i) camera_matrix[i] = k[i];
    for (int i = 0; i < 5; ++i) distortion[i] = d[i];
}

void Optics::extrinsic(const geometry::Rigid& transform, float matrix[16]) {
    const Eigen::Matrix4d m = transform.matrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix[4 * r + c] = static_cast<float>(m(r, c));
}

Optics optics_for(const devices::DeviceProfile& profile) {
    Optics out;
    const double mid = (profile.near_mm + profile.far_mm) / 2.0;
    const double baseline = std::max(1.0, std::round(0.2 * mid));
    const devices::Resolution left =
        profile.cameras.empty() ? devices::Resolution{1280, 1024} : profile.cameras.front();
    out.cameras.push_back(reference_camera(left.width, left.height));
    out.ref_to_camera.emplace_back();
    int projector_width = 1280, projector_height = 800;
    Vector3d projector_at(baseline, 0, 0);
    if (profile.model == devices::Model::X2 && profile.cameras.size() > 1) {
        const devices::Resolution& right = profile.cameras[1];
        out.cameras.push_back(right_camera(right.width, right.height));
        out.ref_to_camera.push_back(verged(Vector3d(baseline, 0, 0), mid));
        projector_width = 1920, projector_height = 1080;
        projector_at = Vector3d(baseline / 2.0, 0, 0);
    }
    out.baseline_mm = baseline;
    out.reference_distance_mm = profile.near_mm;
    out.focus_mm = mid;
    out.ref_to_projector = verged(projector_at, mid);
    out.projector_origin = -(out.ref_to_projector.R.inverse() * out.ref_to_projector.t);
    out.projector = projector_for(projector_width, projector_height, out, 0.8 * profile.near_mm,
                                  1.2 * profile.far_mm);
    return out;
}

}  // namespace camera
}  // namespace qobemu
