// The fixed optics of a device: its cameras and its projector, as pinholes with the 9 + 5
// parameters that GetIntrinsicParameters reports, and the rigid transforms between them.
//
// Every parameter is a value that a float holds exactly, so a user who computes with the reported
// single-precision values gets what the emulator computes in double precision. The same holds for
// the twelve entries of every transform between devices' frames: they are rounded to float once,
// and those rounded values are used everywhere (so their rotation is orthonormal only to float
// precision, which is why inverses here are true matrix inverses, never transposes).
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "devices/device_profile.h"
#include "geometry/lens.h"
#include "geometry/rigid.h"

namespace qobemu {
namespace camera {

// A camera or projector: the lens with its sensor or light modulator.
struct Pinhole : geometry::Lens {
    int width = 0;
    int height = 0;

    // The unit direction of the ray through pixel (u, v): project(ray(u, v) * s) == (u, v).
    Eigen::Vector3d ray(double u, double v) const;
    // Whether (u, v) lies on the sensor (pixel centres at integers, edges at -0.5 and w - 0.5).
    bool on_sensor(double u, double v) const;
    // Whether a point in this lens's frame lies in front of it and projects onto the sensor.
    bool sees(const Eigen::Vector3d& point) const;
    // sees, and where: the pixel of a point it sees.
    bool image(const Eigen::Vector3d& point, Eigen::Vector2d* pixel) const;
    // K row by row (fx, 0, cx, 0, fy, cy, 0, 0, 1) and (k1, k2, p1, p2, k3).
    void intrinsics(float camera_matrix[9], float distortion[5]) const;

    bool operator==(const Pinhole& other) const {
        return width == other.width && height == other.height && Lens::operator==(other);
    }
};

struct Optics {
    std::vector<Pinhole> cameras;                // the reference (left) camera first
    std::vector<geometry::Rigid> ref_to_camera;  // identity for the reference camera
    Pinhole projector;
    geometry::Rigid ref_to_projector;
    Eigen::Vector3d projector_origin = Eigen::Vector3d::Zero();  // in the reference frame
    double baseline_mm = 0;              // reference camera to projector (or right camera)
    double reference_distance_mm = 300;  // the projector's irradiance is P0 there: near
    double focus_mm = 450;               // lenses focused there: the middle working distance

    // The 16 values of a rigid transform, row by row, as GetExtrinsicMatrix reports them.
    static void extrinsic(const geometry::Rigid& transform, float matrix[16]);
};

// X1: the camera of the profile's resolution, with a 1280 x 800 projector on its right (+x) at
// a baseline of a fifth of the middle working distance, turned so that its axis crosses the
// camera's at that distance, and wide enough to light the camera's whole view from 0.8 x near to
// 1.2 x far. X2: the right camera at that baseline, turned the same way, and a 1920 x 1080
// projector half-way between the cameras.
Optics optics_for(const devices::DeviceProfile& profile);

}  // namespace camera
}  // namespace qobemu
