// Linear pose starts on distortion-free coordinates, each solved on data moved to the origin and
// scaled to unit size so that the SVD weighs all equations alike.
#include <cmath>

#include <Eigen/Dense>

#include "vision/camera_pose.h"

namespace qobemu::vision {

namespace {

// Points thinner than this share of their extent count as one plane.
constexpr double kFlatShare = 0.02;

Eigen::Matrix3d nearest_rotation(const Eigen::Matrix3d& m) {
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d flip = Eigen::Matrix3d::Identity();
    flip(2, 2) = (svd.matrixU() * svd.matrixV().transpose()).determinant() < 0 ? -1.0 : 1.0;
    return svd.matrixU() * flip * svd.matrixV().transpose();
}

// The similarity that moves 2-D points to their centroid and scales them to mean distance sqrt 2.
Eigen::Matrix3d normalising(const std::vector<Eigen::Vector2d>& xy) {
    Eigen::Vector2d mean = Eigen::Vector2d::Zero();
    for (const auto& p : xy) mean += p;
    mean /= double(xy.size());
    double spread = 0;
    for (const auto& p : xy) spread += (p - mean).norm();
    spread /= double(xy.size());
    const double s = spread > 0 ? std::sqrt(2.0) / spread : 1.0;
    Eigen::Matrix3d T;
    T << s, 0, -s * mean.x(), 0, s, -s * mean.y(), 0, 0, 1;
    return T;
}

Eigen::VectorXd null_vector(const Eigen::MatrixXd& A) {
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
    return svd.matrixV().col(A.cols() - 1);
}

// Plane frame of the points: origin at their centroid, axes from their scatter (the third the
// plane's normal), right-handed.
struct PlaneFrame {
    Eigen::Vector3d origin;
    Eigen::Matrix3d axes;    // columns
    Eigen::Vector3d extent;  // singular values of the centred points, descending
};

PlaneFrame plane_frame(const std::vector<ImagePair>& pairs) {
    PlaneFrame frame;
    frame.origin.setZero();
    for (const auto& pair : pairs) frame.origin += pair.point;
    frame.origin /= double(pairs.size());
    Eigen::MatrixXd centred(pairs.size(), 3);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        centred.row(long(i)) = (pairs[i].point - frame.origin).transpose();
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(centred, Eigen::ComputeThinV);
    frame.axes = svd.matrixV();
    frame.axes.col(2) = frame.axes.col(0).cross(frame.axes.col(1));
    frame.extent = svd.singularValues();
    return frame;
}

// p_camera = R p + t from the homography between the plane's coordinates and the image.
bool planar_pose(const PlaneFrame& frame, const std::vector<ImagePair>& pairs,
                 const std::vector<Eigen::Vector2d>& image, geometry::Rigid* pose) {
    std::vector<Eigen::Vector2d> plane(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        plane[i] = (frame.axes.transpose() * (pairs[i].point - frame.origin)).head<2>();
    }
    const Eigen::Matrix3d Ts = normalising(plane), Td = normalising(image);
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(2 * long(pairs.size()), 9);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Eigen::Vector3d X = Ts * plane[i].homogeneous();
        const Eigen::Vector3d x = Td * image[i].homogeneous();
        const long r = 2 * long(i);
        A.block<1, 3>(r, 3) = -x.z() * X.transpose();
        A.block<1, 3>(r, 6) = x.y() * X.transpose();
        A.block<1, 3>(r + 1, 0) = x.z() * X.transpose();
        A.block<1, 3>(r + 1, 6) = -x.x() * X.transpose();
    }
    const Eigen::VectorXd h = null_vector(A);
    Eigen::Matrix3d Hn;
    Hn << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), h(8);
    const Eigen::Matrix3d H = Td.inverse() * Hn * Ts;
    double scale = 2.0 / (H.col(0).norm() + H.col(1).norm());
    if (H(2, 2) * scale < 0) scale = -scale;  // the plane's origin lies in front of the camera
    Eigen::Matrix3d columns;
    columns.col(0) = scale * H.col(0);
    columns.col(1) = scale * H.col(1);
    columns.col(2) = columns.col(0).cross(columns.col(1));
    const Eigen::Matrix3d R_plane = nearest_rotation(columns);
    const Eigen::Vector3d t_plane = scale * H.col(2);
    pose->R = R_plane * frame.axes.transpose();
    pose->t = t_plane - pose->R * frame.origin;
    return true;
}

// p_camera = R p + t from the direct linear transform of the projection (at least 6 points off
// one plane).
bool projective_pose(const PlaneFrame& frame, const std::vector<ImagePair>& pairs,
                     const std::vector<Eigen::Vector2d>& image, geometry::Rigid* pose) {
    double spread = 0;
    for (const auto& pair : pairs) spread += (pair.point - frame.origin).norm();
    spread /= double(pairs.size());
    const double s = std::sqrt(3.0) / spread;
    Eigen::Matrix4d T3 = Eigen::Matrix4d::Identity();
    T3.topLeftCorner<3, 3>() *= s;
    T3.topRightCorner<3, 1>() = -s * frame.origin;
    const Eigen::Matrix3d T2 = normalising(image);
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(2 * long(pairs.size()), 12);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Eigen::Vector4d X = T3 * pairs[i].point.homogeneous();
        const Eigen::Vector3d x = T2 * image[i].homogeneous();
        const long r = 2 * long(i);
        A.block<1, 4>(r, 0) = x.z() * X.transpose();
        A.block<1, 4>(r, 8) = -x.x() * X.transpose();
        A.block<1, 4>(r + 1, 4) = x.z() * X.transpose();
        A.block<1, 4>(r + 1, 8) = -x.y() * X.transpose();
    }
    const Eigen::VectorXd p = null_vector(A);
    Eigen::Matrix<double, 3, 4> Pn;
    Pn << p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8), p(9), p(10), p(11);
    const Eigen::Matrix<double, 3, 4> P = T2.inverse() * Pn * T3;
    const Eigen::Matrix3d M = P.leftCols<3>();
    const double det = M.determinant();
    if (!(std::abs(det) > 0)) return false;
    const double scale = std::cbrt(det);  // P = scale [R t] with det R = 1
    pose->R = nearest_rotation(M / scale);
    pose->t = P.col(3) / scale;
    return true;
}

}  // namespace

bool linear_pose(const Lens& lens, const std::vector<ImagePair>& pairs, geometry::Rigid* pose) {
    if (pairs.size() < 4) return false;
    std::vector<Eigen::Vector2d> image(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!lens.normalised(pairs[i].pixel, &image[i])) return false;
    }
    const PlaneFrame frame = plane_frame(pairs);
    if (!(frame.extent(1) >= 1e-3 * frame.extent(0))) return false;  // one line (or one point)
    geometry::Rigid found;
    const bool flat = frame.extent(2) < kFlatShare * frame.extent(0) || pairs.size() < 6;
    if (!(flat ? planar_pose(frame, pairs, image, &found)
               : projective_pose(frame, pairs, image, &found))) {
        return false;
    }
    if (!found.R.allFinite() || !found.t.allFinite()) return false;
    *pose = found;
    return true;
}

}  // namespace qobemu::vision
